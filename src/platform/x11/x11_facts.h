#pragma once

#include <optional>

#include "input/input_timing.h"

namespace nivlet {

// What start-up needs to know about the X display before it picks an input backend.
struct X11Facts {
    bool canPostInput = false;                // the display opens and has XTest
    std::optional<double> keyRepeatDelay;     // seconds, from XKB
    std::optional<double> keyRepeatInterval;  // seconds, from XKB

    // |timing| with the repeat values that were read.
    InputTiming applied(InputTiming timing) const;
    friend bool operator==(const X11Facts&, const X11Facts&) = default;
};

// Opens |displayName| (null: $DISPLAY) for a moment. Everything false or absent when
// there is no display.
X11Facts readX11Facts(const char* displayName = nullptr);

}  // namespace nivlet
