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
    double size = 4.0;
    std::string color = "FFFFFF";
    bool fade = true;
    bool share = false;

    friend bool operator==(const PointerLook&, const PointerLook&) = default;

    // Every key optional; absent when a present key has the wrong JSON type.
    static std::optional<PointerLook> decode(std::string_view json);
    std::string encode() const;
};

// The look used whenever none was received.
inline const PointerLook defaultLook{};

}  // namespace nivlet
