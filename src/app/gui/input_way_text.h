#pragma once

#include "app/agent/input_backend.h"
#include "ui/windows/permission_source.h"

namespace nivlet {

// What the input rows say of the way in start-up chose: on Wayland which way Nivlet uses
// and what it takes (on GNOME, what its dialog asks); elsewhere the rows' usual words.
// |wayland|: a Wayland session; |gnome|: the desktop is GNOME.
InputWayText inputWayText(InputBackend::Kind kind, bool wayland, bool gnome);

// XDG_CURRENT_DESKTOP names GNOME.
bool onGnome();

}  // namespace nivlet
