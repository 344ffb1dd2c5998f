/*
 * Reads a remote's JSON description into a DeviceInfo and derives its model name, display name and
 * subtitle. Decoding is all or nothing: a required member that is missing or of the wrong type
 * rejects the text, while unknown members are ignored. The naming functions test for Android first
 * and use its model as sent; other devices go through the watch table, with a name for their
 * family as the fallback.
 */
#include "live/device_info.h"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "live/watch_models.h"

namespace nivlet {

namespace {

using nlohmann::json;

constexpr std::string_view kAndroid = "android";
constexpr std::string_view kDot = " \u00B7 ";

bool isAndroid(const DeviceInfo& info) {
    return info.platform == kAndroid;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A JSON number without a fractional part that fits a signed 64-bit integer.
std::optional<std::int64_t> integerMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // In this library is_number_integer() is also true for unsigned numbers, and parsed integers
    // without a minus sign are stored as unsigned. So -1 is taken here and 80 in the next branch.
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // Above 2^63 - 1 the cast below would come out negative.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_float()) {
        // 80.0 is an integer written by a generous encoder; 80.5 is not.
        const double v = it->get<double>();
        // Converting a double outside the target's range is undefined. The bounds lie just inside
        // the 64-bit limits of about 9.223e18.
        if (!std::isfinite(v) || std::trunc(v) != v || v < -9.2e18 || v > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

// Apple devices that are not in the watch table are named by their family.
std::string appleName(const DeviceInfo& info) {
    if (auto m = watchModel(info.model))
        return std::string(m->name);
    return info.family() == DeviceInfo::Family::watch ? "Apple Watch" : "iPhone";
}

}  // namespace

DeviceInfo::Family DeviceInfo::family() const {
    // The platform is not consulted: any model that does not start with "Watch" counts as a phone.
    return model.starts_with("Watch") ? Family::watch : Family::phone;
}

std::optional<DeviceInfo> DeviceInfo::decode(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test.
    const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
        return std::nullopt;

    auto model = stringMember(j, "model");
    auto os = stringMember(j, "os");
    auto name = stringMember(j, "name");
    const auto battery = integerMember(j, "battery");
    const auto charging = j.find("charging");
    if (!model || !os || !name || !battery || charging == j.end() || !charging->is_boolean()) {
        return std::nullopt;
    }

    DeviceInfo info;
    info.model = std::move(*model);
    info.os = std::move(*os);
    info.name = std::move(*name);
    info.battery = *battery;
    info.charging = charging->get<bool>();
    // An absent or null platform leaves the field at its default; any other type than a string
    // rejects the text.
    if (const auto platform = j.find("platform"); platform != j.end() && !platform->is_null()) {
        if (!platform->is_string())
            return std::nullopt;
        info.platform = platform->get<std::string>();
    }
    return info;
}

std::string modelName(const DeviceInfo& info) {
    if (isAndroid(info))
        return info.model;
    return appleName(info);
}

// A name that is empty or just the product's generic name does not tell devices apart, so the
// model's name is used instead. The match is exact: "iPhone 2" is kept as it is.
std::string displayName(const DeviceInfo& info) {
    if (!info.name.empty() && info.name != "iPhone" && info.name != "Apple Watch")
        return info.name;
    if (isAndroid(info))
        return info.model;
    return appleName(info);
}

std::string subtitle(const DeviceInfo& info) {
    if (isAndroid(info))
        return "Android " + info.os;
    if (info.family() != DeviceInfo::Family::watch)
        return "iOS " + info.os;

    // A watch missing from the table has an empty variant, so its subtitle is only the watchOS
    // part. A variant such as "Aluminum, 45mm, Cellular" with os "10.1" gives 45mm, Cellular and
    // watchOS 10.1, joined by dots.
    const auto found = watchModel(info.model);
    const std::string_view variant = found ? found->variant : std::string_view{};
    std::vector<std::string> parts;
    // The size is the first ", "-separated part that ends in "mm".
    for (std::size_t start = 0;;) {
        const std::size_t comma = variant.find(", ", start);
        // For the last part comma is npos, and substr cuts the oversized count off at the end of
        // the text.
        const std::string_view part = variant.substr(start, comma - start);
        if (part.ends_with("mm")) {
            parts.emplace_back(part);
            break;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 2;
    }
    if (variant.find("Cellular") != std::string_view::npos)
        parts.emplace_back("Cellular");
    parts.push_back("watchOS " + info.os);

    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += kDot;
        out += part;
    }
    return out;
}

}  // namespace nivlet
