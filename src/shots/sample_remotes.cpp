/*
 * Builds two fixed sample devices in which only the battery varies, so pictures made with them
 * show the same texts each time.
 */
#include "shots/sample_remotes.h"

namespace nivlet {

DeviceInfo sampleWatch(std::int64_t battery) {
    DeviceInfo d;
    d.model = "Watch7,1";
    d.os = "11.1";
    d.name = "Ana's Watch";
    d.battery = battery;
    return d;
}

DeviceInfo samplePhone(std::int64_t battery) {
    DeviceInfo d;
    d.model = "iPhone16,2";
    d.os = "18.1";
    d.name = "Ana's iPhone";
    d.battery = battery;
    return d;
}

}  // namespace nivlet
