#pragma once

#include <memory>

#include "ui/menubar/tray_desktop.h"

namespace nivlet {

// The tray's X11 side on the toolkit's own connection: the owner of the screen's
// _NET_SYSTEM_TRAY_S<n> selection, where a window really is, and the tray's colours and
// pixels. Null where Qt does not run on X11.
std::unique_ptr<TrayDesktop> makeX11TrayDesktop();

}  // namespace nivlet
