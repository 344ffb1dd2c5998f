#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace nivlet {

// What the input owners tell the dashboard. Called on the receiver's queue; an
// implementation carries copies to wherever they are shown and never waits.
class InputReport {
  public:
    virtual ~InputReport() = default;
    // Where the pointer is, as a fraction of its display, with the aim angles (0 for
    // relative motion).
    virtual void pointer(Point fraction, double aimLeft, double aimUp) = 0;
    // Aim samples taken in the last second.
    virtual void sampleRate(std::int64_t rate) = 0;
    // A held button went down or up.
    virtual void click() = 0;
};

}  // namespace nivlet
