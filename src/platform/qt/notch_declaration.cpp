#include "platform/qt/notch_declaration.h"

#include <algorithm>
#include <cmath>

#include "base/settings_keys.h"

namespace nivlet {

std::optional<NotchDeclaration> readNotchDeclaration(const Defaults& defaults) {
    NotchDeclaration d;
    d.screen = defaults.stringValue(kNotchScreenKey).value_or("");
    if (d.screen.empty())
        return std::nullopt;
    const double width = defaults.doubleValue(kNotchWidthKey).value_or(0);
    d.width = std::isfinite(width) && width > 0 ? width : 0;
    const double height = defaults.doubleValue(kNotchHeightKey).value_or(24);
    d.height = std::isfinite(height) && height > 0 ? height : 24;
    return d;
}

Screen withNotch(Screen screen, double width, double height) {
    const Rect& f = screen.frame;
    const double w = std::clamp(width, 0.0, f.width);
    const double h = std::clamp(height, 0.0, f.height);
    // Without a height there is no notch, and the screen goes back unchanged.
    if (!(h > 0))
        return screen;
    // A 200-point notch on a 1512-point screen leaves 656 on each side, so the right strip starts
    // at 856. With width 0 the strips meet in the middle.
    const double side = (f.width - w) / 2;
    screen.topInset = h;
    screen.auxiliaryTopLeft = Rect{f.x, f.y, side, h};
    screen.auxiliaryTopRight = Rect{f.x + side + w, f.y, side, h};
    return screen;
}

}  // namespace nivlet
