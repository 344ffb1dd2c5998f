#pragma once

#include <optional>

#include "input/input_way.h"

namespace nivlet {

// The globals the compositor at |display| (null: $WAYLAND_DISPLAY) offers, from one
// registry round trip on a connection of its own, waiting at most |timeout| seconds.
// Absent when nothing answers.
std::optional<WaylandGlobals> probeWaylandGlobals(const char* display = nullptr,
                                                  double timeout = 1.0);

}  // namespace nivlet
