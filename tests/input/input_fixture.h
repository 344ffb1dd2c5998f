#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/manual_queue.h"
#include "input/buttons.h"
#include "input/keyboard.h"
#include "input/pointer_motion.h"
#include "support/fakes.h"
#include "support/input_calls.h"
#include "support/recording_report.h"
#include "support/recording_sink.h"

namespace nivlet {

inline constexpr double kTick = 1.0 / 240;

// The input owners on the manual clock, wired as the receiver wires them, without any
// link: a recording sink and report, one 1920 × 1080 display unless told otherwise, the
// frame loop running, a remote live (so clicks may look back into the aim history) and
// the cursor at (500, 500).
struct InputFixture {
    explicit InputFixture(InputTiming t = timing(0.5),
                          std::vector<Rect> rects = {Rect{0, 0, 1920, 1080}})
        : displaySource(std::move(rects)),
          displays(displaySource),
          pointer(queue, sink, displays, report, held, AimTuning{}),
          buttons(queue, sink, pointer, report, held, t.doubleClickInterval),
          keyboard(queue, sink, pointer, held, t) {
        pointer.setPaced({
            [this] { buttons.scrollStep(); },
            [this] { return buttons.scrollOwed(); },
            [this] { buttons.endDrag(std::nullopt); },
            {},
        });
        pointer.setRemoteLive(true);
        pointer.startFrameTimer();
        sink.location = {500, 500};
    }

    const std::vector<RecordingSink::Call>& calls() const { return sink.calls; }

    ManualQueue queue;
    RecordingSink sink;
    RecordingReport report;
    FakeDisplaySource displaySource;
    Displays displays;
    HeldInput held;
    PointerMotion pointer;
    Buttons buttons;
    Keyboard keyboard;
};

// Places the eased pointer where a test needs it, and reads when aim points were posted.
struct PointerMotionProbe {
    explicit PointerMotionProbe(PointerMotion& pointer) : p(pointer) {}
    PointerMotion& p;
    Point& trackShown() { return p.trackShown_; }
    // When the last relative motion came.
    double& trackTime() { return p.trackTime_; }
    // When the newest aim point in the history was posted.
    double newestHistoryTime() const { return p.history_.empty() ? 0 : p.history_.back().time; }
};

// Takes a key away behind the repeat's back.
struct KeyboardProbe {
    explicit KeyboardProbe(Keyboard& keyboard) : k(keyboard) {}
    Keyboard& k;
    std::vector<std::uint16_t>& heldKeys() { return k.heldKeys_; }
};

using namespace recorded;

}  // namespace nivlet
