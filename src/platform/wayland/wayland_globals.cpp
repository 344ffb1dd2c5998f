/*
 * Connects to a compositor, gathers the interfaces its registry advertises with their versions,
 * and disconnects; the listener fills the map while the bounded round trip dispatches events.
 */
#include "platform/wayland/wayland_globals.h"

#include <wayland-client.h>

#include "platform/wayland/wayland_round_trip.h"

namespace nivlet {

namespace {

void onGlobal(void* data, wl_registry*, std::uint32_t, const char* interface,
              std::uint32_t version) {
    auto& globals = *static_cast<WaylandGlobals*>(data);
    auto& seen = globals[interface];
    // An interface can be advertised more than once, as wl_output is with several screens. The
    // highest version stays: 3 then 4 leaves 4, and so does 4 then 3.
    if (version > seen)
        seen = version;
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener{onGlobal, onGlobalRemove};

}  // namespace

std::optional<WaylandGlobals> probeWaylandGlobals(const char* name, double timeout) {
    wl_display* display = wl_display_connect(name);
    if (!display)
        return std::nullopt;
    WaylandGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &globals);
    const bool answered = roundTrip(display, timeout);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return std::nullopt;
    return globals;
}

}  // namespace nivlet
