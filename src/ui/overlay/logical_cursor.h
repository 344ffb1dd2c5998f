#pragma once

#include <vector>

#include "overlay/big_pointer.h"

namespace nivlet {

// A screen as Qt lays it out on X11: the top-left stays in device pixels, the size is in
// device-independent points (device pixels / ratio).
struct ScaledScreen {
    Rect frame;  // Qt's geometry
    double ratio = 1;
    friend bool operator==(const ScaledScreen&, const ScaledScreen&) = default;
};

// The point in Qt's coordinates for the X root position |pixel|: on the screen whose pixels
// hold it, its distance from the screen's top-left divided by the ratio. Unchanged outside
// every screen.
Point logicalPoint(Point pixel, const std::vector<ScaledScreen>& screens);

// The X cursor seen in Qt's coordinates, so the overlay lines up on scaled screens too.
class LogicalCursor final : public SystemCursor {
  public:
    explicit LogicalCursor(SystemCursor& pixels) : pixels_(pixels) {}

    PointerState pointer() override;
    // In points of the screen under the cursor (the image keeps its pixels).
    Shape currentShape() override;
    bool canHide() override { return pixels_.canHide(); }
    void hide() override { pixels_.hide(); }
    void show() override { pixels_.show(); }
    Subscription watchInput(std::function<void()> input) override {
        return pixels_.watchInput(std::move(input));
    }
    Subscription watchMotion(std::function<void()> moved) override {
        return pixels_.watchMotion(std::move(moved));
    }

  private:
    SystemCursor& pixels_;
    double ratio_ = 1;  // of the screen the cursor was last on
};

}  // namespace nivlet
