#pragma once

#include <optional>

#include "input/event_sink.h"

namespace nivlet {

// What is held down right now, as every posting owner reads it. Each field has one
// writer: the keyboard the flags, the buttons the button and the drag. The composer owns
// it, so that neither writer has to know the other.
struct HeldInput {
    EventFlags flags = 0;               // modifier flags of the held modifier keys
    std::optional<MouseButton> button;  // the one button held down, if any
    bool dragging = false;              // a left drag is in progress
    friend bool operator==(const HeldInput&, const HeldInput&) = default;
};

}  // namespace nivlet
