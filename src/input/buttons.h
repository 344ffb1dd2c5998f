#pragma once

#include <cstdint>
#include <optional>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "input/held_input.h"
#include "input/input_report.h"
#include "input/pointer_motion.h"

namespace nivlet {

// Clicks with multi-click counting, the one held button, left drags, and pixel scrolling
// owed to the frame loop. Writes the button and the drag of |held|; asks the pointer
// where events land. Lives on the receiver's queue.
class Buttons {
  public:
    Buttons(WorkQueue& queue, EventSink& sink, PointerMotion& pointer, InputReport& report,
            HeldInput& held, double doubleClickInterval);
    Buttons(const Buttons&) = delete;
    Buttons& operator=(const Buttons&) = delete;

    // A whole click at the pointer's place at |at| (a queue time), counted.
    void click(MouseButton button, std::optional<double> at);
    void beginDrag(std::optional<double> at);
    void endDrag(std::optional<double> at);
    // A press or release of a held button; |counting| false starts a new click sequence.
    void setButton(MouseButton button, bool down, bool counting);
    // Lets go of the drag and of the held button, in that order.
    void releaseButtons();

    // Pixels owed, drained by scrollStep on every second tick.
    void scrollBy(double vertical, double horizontal);
    void scrollStep();
    bool scrollOwed() const { return scrollLeft_ != Point{}; }
    void dropScroll() { scrollLeft_ = {}; }

    // Read-only views.
    bool dragging() const { return held_.dragging; }
    std::optional<MouseButton> held() const { return held_.button; }
    Point scrollLeft() const { return scrollLeft_; }  // x = vertical, y = horizontal

  private:
    void countClick(Point p);
    double now() const { return queue_.now(); }
    void assertOnQueue() const { NIVLET_ASSERT_ON(queue_); }

    WorkQueue& queue_;
    EventSink& sink_;
    PointerMotion& pointer_;
    InputReport& report_;
    HeldInput& held_;
    double doubleClickInterval_;

    Point scrollLeft_{};
    struct LastClick {
        double time;
        Point point;
        std::int64_t count;
    };
    std::optional<LastClick> lastClick_;
};

}  // namespace nivlet
