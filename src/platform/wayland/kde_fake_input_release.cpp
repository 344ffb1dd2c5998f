/*
 * Opens a short-lived connection to the compositor, binds its fake input global and sends a
 * release for each given button and key. The first round trip delivers the globals to the registry
 * listener, which fills Found; the second makes sure the releases were read before the connection
 * closes.
 */
#include "platform/wayland/kde_fake_input_release.h"

#include <wayland-client.h>

#include <string_view>

#include "fake-input-client-protocol.h"
#include "platform/wayland/kde_fake_input_sink.h"
#include "platform/wayland/wayland_round_trip.h"

namespace nivlet {

namespace {

struct Found {
    org_kde_kwin_fake_input* fake = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto* found = static_cast<Found*>(data);
    // An older global has no keyboard_key request, so it is passed over and the caller gets false.
    if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name && !found->fake &&
        version >= 4)
        found->fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener{global, globalRemove};

}  // namespace

// False comes back as well when a round trip fails, so the releases may then have been sent but
// not confirmed.
bool releaseThroughKdeFakeInput(const char* socket, const std::vector<std::uint16_t>& keys,
                                const std::vector<std::uint32_t>& buttons, double timeout) {
    wl_display* dpy = wl_display_connect(socket);
    if (!dpy)
        return false;  // the compositor went first: nothing is held on it any more
    Found found;
    wl_registry* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &kListener, &found);
    bool done = roundTrip(dpy, timeout) && found.fake;
    if (done) {
        org_kde_kwin_fake_input_authenticate(found.fake, KdeFakeInputSink::kApplication,
                                             KdeFakeInputSink::kReason);
        for (auto b : buttons)
            org_kde_kwin_fake_input_button(found.fake, b, WL_POINTER_BUTTON_STATE_RELEASED);
        for (auto k : keys)
            org_kde_kwin_fake_input_keyboard_key(found.fake, k, WL_KEYBOARD_KEY_STATE_RELEASED);
        // Hung up too early, the compositor would drop what it has not read.
        done = roundTrip(dpy, timeout);
    }
    // The proxies go before the display: destroying them after the disconnect would touch a freed
    // display.
    if (found.fake)
        org_kde_kwin_fake_input_destroy(found.fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    return done;
}

}  // namespace nivlet
