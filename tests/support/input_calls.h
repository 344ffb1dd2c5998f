#pragma once

#include <cstdint>
#include <optional>

#include "input/input_timing.h"
#include "support/recording_sink.h"

namespace nivlet {

// Input timing with the double-click interval |doubleClick| and the key repeat's delay
// and interval, in seconds.
inline InputTiming timing(double doubleClick, double repeatDelay = 0.5,
                          double repeatInterval = 0.033) {
    InputTiming t;
    t.doubleClickInterval = doubleClick;
    t.keyRepeatDelay = repeatDelay;
    t.keyRepeatInterval = repeatInterval;
    return t;
}

// The recording sink's calls, and what tests expect them to hold.
namespace recorded {

using Mouse = RecordingSink::Mouse;
using Key = RecordingSink::Key;
using Scroll = RecordingSink::Scroll;
using Unicode = RecordingSink::Unicode;
using SystemDefined = RecordingSink::SystemDefined;
using Call = RecordingSink::Call;

inline MouseFields clickState(std::int64_t n) {
    MouseFields f;
    f.clickState = n;
    return f;
}

inline Key keyEvent(std::uint16_t code, KeyDirection d, EventFlags flags) {
    return Key{code, d, flags, std::nullopt, std::nullopt};
}
inline Key flagsChanged(std::uint16_t code, KeyDirection d, EventFlags flags) {
    return Key{code, d, flags, EventType::flagsChanged, std::nullopt};
}

}  // namespace recorded

}  // namespace nivlet
