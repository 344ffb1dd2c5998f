#pragma once

namespace nivlet {

// Why the big pointer cannot be drawn on this desktop.
enum class OverlayRefusal {
    waylandSession,  // no global overlay, no cursor hiding for applications there
    noXDisplay,      // no X display with the extensions it needs
    noCompositor,    // an overlay shows black, not the desktop, without compositing
};

}  // namespace nivlet
