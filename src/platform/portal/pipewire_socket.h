#pragma once

namespace nivlet {

// Whether a PipeWire daemon listens for this user, by its socket ($PIPEWIRE_RUNTIME_DIR
// or $XDG_RUNTIME_DIR, then $PIPEWIRE_REMOTE or "pipewire-0"), as PipeWire's clients find
// it. GNOME gives the portal no screen streams without one.
bool pipewireRunning();

}  // namespace nivlet
