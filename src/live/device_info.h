#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// What a remote says about itself (the JSON of a device-information packet).
struct DeviceInfo {
    enum class Family { watch, phone };

    std::string model;
    std::string os;
    std::string name;
    std::int64_t battery = 0;  // per cent; shown only when 0 or more
    bool charging = false;
    std::optional<std::string> platform;  // "android" for Android remotes

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;

    // watch when model begins with "Watch", else phone.
    Family family() const;
    // Decodes a JSON object with "model", "os", "name" (strings), "battery" (integer),
    // "charging" (boolean) and an optional "platform" (string or null); other members
    // are ignored. Absent when the text is not such an object. Never throws.
    static std::optional<DeviceInfo> decode(std::string_view json);
};

// The name shown for a remote: the owner's name unless it is empty or a stock one.
std::string displayName(const DeviceInfo& info);
// The device's marketing name ("Apple Watch Series 10", "iPhone", an Android model).
std::string modelName(const DeviceInfo& info);
// One line of hardware variant and system version ("42mm · Cellular · watchOS 11.1").
std::string subtitle(const DeviceInfo& info);

}  // namespace nivlet
