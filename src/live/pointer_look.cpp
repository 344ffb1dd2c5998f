#include "live/pointer_look.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace nivlet {

namespace {

using nlohmann::json;

constexpr double kMinSize = 1;
constexpr double kMaxSize = 8;

// The member |key| if it is there and not null.
const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Reads a boolean member into |out|; false when it is present with another type.
bool readBool(const json& object, const char* key, bool& out) {
    const json* v = member(object, key);
    if (!v)
        return true;
    if (!v->is_boolean())
        return false;
    out = v->get<bool>();
    return true;
}

}  // namespace

std::string_view styleName(PointerLook::Style style) {
    switch (style) {
        case PointerLook::Style::arrow:
            return "arrow";
        case PointerLook::Style::halo:
            return "halo";
        case PointerLook::Style::spot:
            return "spot";
        case PointerLook::Style::dot:
            return "dot";
    }
    return "arrow";
}

std::optional<PointerLook::Style> styleNamed(std::string_view name) {
    for (auto s : {PointerLook::Style::arrow, PointerLook::Style::halo, PointerLook::Style::spot,
                   PointerLook::Style::dot}) {
        if (styleName(s) == name)
            return s;
    }
    return std::nullopt;
}

std::optional<PointerLook> PointerLook::decode(std::string_view text) {
    const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_object())
        return std::nullopt;

    PointerLook look;
    if (!readBool(j, "on", look.on) || !readBool(j, "fade", look.fade) ||
        !readBool(j, "share", look.share)) {
        return std::nullopt;
    }
    if (const json* size = member(j, "size")) {
        // Integers are numbers too: "size": 3 is a size.
        if (!size->is_number())
            return std::nullopt;
        look.size = size->get<double>();
    }
    if (const json* color = member(j, "color")) {
        if (!color->is_string())
            return std::nullopt;
        look.color = color->get<std::string>();
    }
    // A style this build does not know is drawn as the arrow rather than refused.
    if (const json* style = member(j, "style"); style && style->is_string()) {
        look.style = styleNamed(style->get_ref<const std::string&>()).value_or(Style::arrow);
    }
    look.size = std::clamp(look.size, kMinSize, kMaxSize);
    return look;
}

std::string PointerLook::encode() const {
    nlohmann::ordered_json j;
    j["on"] = on;
    j["style"] = styleName(style);
    j["size"] = size;
    j["color"] = color;
    j["fade"] = fade;
    j["share"] = share;
    // A colour set in code may hold bytes that are not UTF-8; they must not throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace nivlet
