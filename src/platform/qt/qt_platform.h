#pragma once

namespace nivlet {

// Whether Qt draws straight on a Wayland compositor (no Xwayland): there the panel and the
// big pointer, which are X11 windows, cannot show. Call after the Qt application exists.
bool qtOnWayland();

}  // namespace nivlet
