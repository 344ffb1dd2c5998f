#pragma once

#include <optional>
#include <string_view>

namespace nivlet {

// One Apple Watch model: its marketing name and case variant ("GPS + Cellular, 45mm").
struct WatchModel {
    std::string_view name;
    std::string_view variant;
    friend bool operator==(const WatchModel&, const WatchModel&) = default;
};

// Looks up a watch model identifier ("Watch7,9"), exact and case-sensitive.
std::optional<WatchModel> watchModel(std::string_view identifier);

}  // namespace nivlet
