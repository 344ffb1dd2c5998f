#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

// The big pointer's look, as the phone chooses it.
struct PointerLook {
    enum class Style { arrow, halo, spot, dot };

    bool on = false;
    Style style = Style::arrow;
    double size = 4.0;             // scale factor, 1 to 8
    std::string color = "FFFFFF";  // hexadecimal RGB
    bool fade = true;
    bool share = false;

    friend bool operator==(const PointerLook&, const PointerLook&) = default;

    // Decodes a JSON object in which every key is optional (absent or null keeps the
    // default). A style that is not one of the four names becomes arrow; size is clamped
    // to [1, 8]. Absent when the text is not an object or a present key of "on", "size",
    // "color", "fade" or "share" has the wrong JSON type. Never throws.
    static std::optional<PointerLook> decode(std::string_view json);
    // A JSON object with the keys "on", "style", "size", "color", "fade", "share", in
    // that order.
    std::string encode() const;
};

// "arrow", "halo", "spot", "dot".
std::string_view styleName(PointerLook::Style style);
std::optional<PointerLook::Style> styleNamed(std::string_view name);

// The look used whenever none was received.
inline const PointerLook defaultLook{};

}  // namespace nivlet
