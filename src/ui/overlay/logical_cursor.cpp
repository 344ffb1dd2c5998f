/*
 * Translates the X cursor's position and shape from device pixels to Qt's coordinates. pointer()
 * finds the screen under the cursor and remembers its ratio, which currentShape() then uses, so
 * pointer() has to run first for the shape to fit the screen.
 */
#include "ui/overlay/logical_cursor.h"

#include <QGuiApplication>
#include <QScreen>

namespace nivlet {

namespace {

std::vector<ScaledScreen> qtScreens() {
    std::vector<ScaledScreen> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        out.push_back({{double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                       s->devicePixelRatio()});
    }
    return out;
}

const ScaledScreen* screenOf(Point pixel, const std::vector<ScaledScreen>& screens) {
    for (const ScaledScreen& s : screens) {
        // Qt's frame has its size in points, so it is scaled back to pixels before the test.
        const Rect pixels{s.frame.x, s.frame.y, s.frame.width * s.ratio, s.frame.height * s.ratio};
        if (pixels.contains(pixel))
            return &s;
    }
    return nullptr;
}

}  // namespace

Point logicalPoint(Point pixel, const std::vector<ScaledScreen>& screens) {
    const ScaledScreen* s = screenOf(pixel, screens);
    if (!s || s->ratio <= 0)
        return pixel;
    // On a screen at x = 1920 with ratio 2, pixel 2120 becomes 1920 + 200 / 2 = 2020.
    return {s->frame.x + (pixel.x - s->frame.x) / s->ratio,
            s->frame.y + (pixel.y - s->frame.y) / s->ratio};
}

PointerState LogicalCursor::pointer() {
    PointerState state = pixels_.pointer();
    const auto screens = qtScreens();
    // Looked up while the location is still in pixels. Off every screen, the last ratio stays.
    if (const ScaledScreen* s = screenOf(state.location, screens); s && s->ratio > 0)
        ratio_ = s->ratio;
    state.location = logicalPoint(state.location, screens);
    return state;
}

Shape LogicalCursor::currentShape() {
    Shape shape = pixels_.currentShape();
    if (!shape.isArrow() && ratio_ != 1) {
        // At ratio 2 a 48-pixel image becomes 24 points.
        shape.hotSpot = shape.hotSpot * (1 / ratio_);
        shape.size = {shape.size.width / ratio_, shape.size.height / ratio_};
    }
    return shape;
}

}  // namespace nivlet
