/*
 * Tells watches from phones by a case-sensitive model prefix; an empty model counts as a phone.
 */
#include "link/device_info.h"

namespace nivlet {

DeviceInfo::Family DeviceInfo::family() const {
    return model.starts_with("Watch") ? Family::watch : Family::phone;
}

std::optional<DeviceInfo> DeviceInfo::decode(std::string_view) { return std::nullopt; }

}  // namespace nivlet
