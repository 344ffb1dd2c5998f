// Buttons, drag and scroll: clicks with multi-click counting, held buttons, left drags
// and pixel scrolling drained by the frame loop.
#include "input/buttons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nivlet {

namespace {

// A second press this close (points) and this soon counts as a multi-click.
constexpr double kClickRadius = 6;
// Scroll still owed is capped so that a burst cannot scroll for minutes.
constexpr double kScrollLimit = 100000;
// A drag begins where the pointer was this long ago: the press and the first movement
// arrive together, after the user already started to move.
constexpr double kDragLead = 0.45;
constexpr double kScrollShare = 0.4;

std::int32_t clampToInt32(double v) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// One step of owed scroll: 40 % truncated, or the rest once that rounds to nothing.
double scrollShare(double left) {
    const double s = std::trunc(kScrollShare * left);
    return s != 0 ? s : std::round(left);
}

MouseFields withClickState(std::int64_t count) {
    MouseFields fields;
    fields.clickState = count;
    return fields;
}

}  // namespace

Buttons::Buttons(WorkQueue& queue, EventSink& sink, PointerMotion& pointer, InputReport& report,
                 HeldInput& held, double doubleClickInterval)
    : queue_(queue),
      sink_(sink),
      pointer_(pointer),
      report_(report),
      held_(held),
      doubleClickInterval_(doubleClickInterval) {}

void Buttons::countClick(Point p) {
    const double t = now();
    std::int64_t count = 1;
    if (lastClick_ && t - lastClick_->time < doubleClickInterval_ &&
        std::hypot(p.x - lastClick_->point.x, p.y - lastClick_->point.y) < kClickRadius) {
        count = lastClick_->count + 1;
    }
    lastClick_ = LastClick{t, p, count};
}

void Buttons::click(MouseButton button, std::optional<double> at) {
    assertOnQueue();
    const Point p = pointer_.pointAt(at);
    // Bring the cursor to the click point first.
    sink_.postMouse(held_.dragging ? EventType::leftMouseDragged : EventType::mouseMoved, p,
                    MouseButton::left, {}, held_.flags);
    countClick(p);
    const MouseFields fields = withClickState(lastClick_->count);
    const bool right = button == MouseButton::right;
    sink_.postMouse(right ? EventType::rightMouseDown : EventType::leftMouseDown, p, button, fields,
                    held_.flags);
    sink_.postMouse(right ? EventType::rightMouseUp : EventType::leftMouseUp, p, button, fields,
                    held_.flags);
}

void Buttons::beginDrag(std::optional<double> at) {
    assertOnQueue();
    if (held_.dragging)
        return;
    const Point p = pointer_.pointAt(at.value_or(now() - kDragLead));
    sink_.postMouse(EventType::mouseMoved, p, MouseButton::left, {}, held_.flags);
    sink_.postMouse(EventType::leftMouseDown, p, MouseButton::left, withClickState(1), held_.flags);
    held_.dragging = true;
}

void Buttons::endDrag(std::optional<double> at) {
    assertOnQueue();
    if (!held_.dragging)
        return;
    const Point p = pointer_.pointAt(at);
    sink_.postMouse(EventType::leftMouseDragged, p, MouseButton::left, {}, held_.flags);
    sink_.postMouse(EventType::leftMouseUp, p, MouseButton::left, withClickState(1), held_.flags);
    held_.dragging = false;
}

void Buttons::setButton(MouseButton button, bool down, bool counting) {
    assertOnQueue();
    // Only one button is held at a time, and only the held one can be let go; anything
    // else is a resent or lost packet and must not unbalance the state.
    if (down ? held_.button.has_value() : held_.button != button)
        return;
    const Point p = pointer_.currentPoint();
    const bool right = button == MouseButton::right;
    EventType type;
    std::int64_t count;
    if (down) {
        held_.button = button;
        if (!counting)
            lastClick_.reset();
        countClick(p);
        count = lastClick_->count;
        type = right ? EventType::rightMouseDown : EventType::leftMouseDown;
    } else {
        held_.button.reset();
        count = lastClick_ ? lastClick_->count : 1;
        type = right ? EventType::rightMouseUp : EventType::leftMouseUp;
    }
    sink_.postMouse(type, p, button, withClickState(count), held_.flags);
    report_.click();
}

void Buttons::scrollBy(double vertical, double horizontal) {
    assertOnQueue();
    scrollLeft_.x = std::clamp(scrollLeft_.x + vertical, -kScrollLimit, kScrollLimit);
    scrollLeft_.y = std::clamp(scrollLeft_.y + horizontal, -kScrollLimit, kScrollLimit);
    if (scrollLeft_ != Point{})
        pointer_.goFast();
}

void Buttons::scrollStep() {
    assertOnQueue();
    Point left = scrollLeft_;
    if (left == Point{})
        return;
    const Point step{scrollShare(left.x), scrollShare(left.y)};
    left = left - step;
    if (std::fabs(left.x) < 0.5)
        left.x = 0;
    if (std::fabs(left.y) < 0.5)
        left.y = 0;
    scrollLeft_ = left;
    if (step == Point{})
        return;
    sink_.postScroll(clampToInt32(step.x), clampToInt32(step.y), held_.flags);
}

void Buttons::releaseButtons() {
    assertOnQueue();
    endDrag(std::nullopt);
    if (held_.button)
        setButton(*held_.button, false, true);
}

}  // namespace nivlet
