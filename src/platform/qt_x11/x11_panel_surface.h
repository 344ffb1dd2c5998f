#pragma once

#include <memory>

#include "ui/notch/panel_surface.h"

namespace nivlet {

// The panel as an X11 dock window (the window manager keeps docks in a layer above normal
// windows, on every workspace, out of task bars and window switchers, and never focuses
// one; an override-redirect window would be unmanaged, so any window the manager raises
// could cover it), taking clicks through the X input shape, which leaves the drawing
// alone. On the toolkit's own X connection. Null where Qt does not run on X11.
std::unique_ptr<PanelSurface> makeX11PanelSurface();

}  // namespace nivlet
