#pragma once

#include <memory>

#include "ui/notch/notch_controller.h"

namespace nivlet {

// Whether the probe tells hover tracking of pointer activity, so that it can rest while the
// pointer does (XInput2 raw events; without them it polls).
enum class PointerWakes { none, rawEvents };

// The pointer as the X server knows it (position and held buttons, one round trip), in
// Qt's coordinates; the toolkit's cursor where Qt does not run on X11.
std::unique_ptr<PointerProbe> makePointerProbe(PointerWakes wakes = PointerWakes::none);

}  // namespace nivlet
