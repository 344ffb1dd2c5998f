#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/agent/input_backend.h"
#include "input/displays.h"
#include "input/session_kind.h"

namespace nivlet {

// Where the displays that aimed points land on are read from.
enum class LayoutSource {
    compositor,  // the Wayland compositor's outputs (wl_output + xdg-output)
    xDisplay,    // the X display's RandR monitors (Xwayland's on a Wayland session)
    fixed,       // nobody tells: one display of a common size
};

// The sources to try, best first, for the way in |kind| on |session|. XTest aims in the X
// display's coordinates. A compositor moves every other pointer, uinput's relative one
// too, through its own logical layout: on Wayland its outputs come first, and Xwayland's
// view of them after.
std::vector<LayoutSource> layoutSources(InputBackend::Kind kind, SessionKind session);

// The displays and how to hear of their changes.
struct InputLayout {
    std::unique_ptr<DisplaySource> displays;
    // Starts calling |changed| (on any thread) after each change; empty when they never
    // change.
    std::function<void(std::function<void()> changed)> watch;
    LayoutSource from = LayoutSource::fixed;
};

// The first of |sources| that answers: the compositor at $WAYLAND_DISPLAY (waited for at
// most |compositorWait| seconds), the X display |displayName| (null: $DISPLAY) when
// |xUsable|, else the fixed one (always answers).
InputLayout openInputLayout(const std::vector<LayoutSource>& sources, const char* displayName,
                            bool xUsable, double compositorWait = 1.0);

}  // namespace nivlet
