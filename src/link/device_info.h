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
    std::int64_t battery = 0;  // per cent
    bool charging = false;
    std::optional<std::string> platform;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;

    // watch when model begins with "Watch", else phone.
    Family family() const;
    // Decodes the JSON object; absent when a required member is missing or mistyped.
    static std::optional<DeviceInfo> decode(std::string_view json);
};

}  // namespace nivlet
