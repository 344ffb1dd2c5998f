#include "app/agent/input_backend.h"

#include <linux/input-event-codes.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <type_traits>

#include "app/agent/input_layout.h"
#include "app/agent/portal_backend.h"
#include "input/input_way.h"
#include "platform/linux/autostart_entry.h"
#include "platform/linux/bundle_entries.h"
#include "platform/linux/home_folders.h"
#include "platform/linux/linux_bundle_tools.h"
#include "platform/portal/portal_probe.h"
#include "platform/uinput/uinput_sink.h"
#include "platform/wayland/kde_fake_input_release.h"
#include "platform/wayland/kde_fake_input_sink.h"
#include "platform/wayland/kde_layouts.h"
#include "platform/wayland/wayland_globals.h"
#include "platform/wayland/wlroots_sink.h"
#include "platform/x11/x11_facts.h"
#include "platform/x11/x11_sink.h"

namespace nivlet {

namespace {

// The guardian's name for what the fake input sink holds on a compositor: this prefix and
// the compositor's socket as $WAYLAND_DISPLAY names it (the guardian has our environment).
constexpr char kKdeGuardPrefix[] = "kde-fake-input:";
constexpr std::size_t kXOffset = 8;  // the guardian counts keys as X keycodes
// How long a compositor may take to answer a new connection: KWin looks each new client's
// desktop entry up first, which a busy machine can make slow. The probe, the sink and the
// guardian's release each make one.
constexpr double kProbeWait = 3.0;

// The buttons the guardian saw held, as evdev codes (it counts them as X buttons).
std::vector<std::uint32_t> heldButtons(const XHeldInput& input) {
    std::vector<std::uint32_t> buttons;
    if (input.buttons[1])
        buttons.push_back(BTN_LEFT);
    if (input.buttons[3])
        buttons.push_back(BTN_RIGHT);
    return buttons;
}

// Tells |guardian| what a compositor's sink holds, under |prefix| and this session's
// socket; null without a guardian.
static_assert(std::is_same_v<KdeFakeInputSink::HeldReport, WlrootsSink::HeldReport>);
KdeFakeInputSink::HeldReport compositorHeldReport(XHeldInputWatcher* guardian, const char* prefix) {
    if (!guardian)
        return nullptr;
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    const std::string name = std::string(prefix) + (socket ? socket : "");
    return [guardian, name](const std::vector<std::uint16_t>& keys,
                            const std::vector<std::uint32_t>& buttons) {
        XHeldInput held;
        for (auto k : keys)
            if (k + kXOffset < held.keycodes.size())
                held.keycodes.set(k + kXOffset);
        for (auto b : buttons) held.buttons.set(b == BTN_RIGHT ? 3 : 1);
        return guardian->held(name, held);
    };
}

void letGoOnKdeFakeInput(const std::string& name, const XHeldInput& input) {
    const std::string socket = name.substr(sizeof kKdeGuardPrefix - 1);
    std::vector<std::uint16_t> keys;
    for (std::size_t code = kXOffset; code < input.keycodes.size(); ++code)
        if (input.keycodes[code])
            keys.push_back(static_cast<std::uint16_t>(code - kXOffset));
    releaseThroughKdeFakeInput(socket.empty() ? nullptr : socket.c_str(), keys, heldButtons(input),
                               kProbeWait);
}

// The guardian's name for what the wlroots sink holds: this prefix and the socket.
constexpr char kWlrootsGuardPrefix[] = "wlroots:";

// sway keeps the buttons of a pointer that vanished down (its grab stays); the keys of a
// vanished keyboard it lets go of itself.
void letGoOnWlroots(const std::string& name, const XHeldInput& input) {
    const std::string socket = name.substr(sizeof kWlrootsGuardPrefix - 1);
    releaseThroughWlroots(socket.empty() ? nullptr : socket.c_str(), heldButtons(input));
}

// Asks KWin which layout is active, on a session bus connection made when first needed
// (only a keymap of several layouts needs it). Used on the receiver's queue alone.
KdeFakeInputSink::LayoutQuery kdeLayoutQuery() {
    auto bus = std::make_shared<std::unique_ptr<KdeLayouts>>();
    return [bus]() -> std::optional<unsigned> {
        if (!*bus)
            *bus = KdeLayouts::connect();
        return *bus ? (*bus)->active() : std::nullopt;
    };
}

// KWin (5.27) reads changed desktop entries at most every 1.5 s or so: one that came
// just before it was last asked counts only after that.
constexpr auto kKwinRereadsEntries = std::chrono::seconds(2);

// A bundle names where it runs now in entries of its own, before KWin is asked (see
// bundle_entries.h). When that changed a file, the moment it did.
std::optional<std::chrono::steady_clock::time_point> writeBundleEntries() {
    const auto launcher = runningExecutable();
    if (!launcher || !bundleOf(*launcher))
        return std::nullopt;
    const EntriesWritten written =
        writeEntries(bundleEntries(dataHome() / "applications", *launcher));
    if (written.failure)
        std::fprintf(stderr, "Input: the entry for KDE's fake input: %s\n",
                     written.failure->c_str());
    if (!written.changed)
        return std::nullopt;
    return std::chrono::steady_clock::now();
}

// The way in a Wayland session's desktop offers.
struct WaylandWay {
    InputChoice choice;
    std::optional<PortalFacts> portal;
};

// One registry round trip, and the portal's name looked up only when the compositor
// offers no way of its own (never a dialog).
std::optional<WaylandWay> compositorWay(const X11Facts& x11) {
    InputFacts facts;
    facts.session = SessionKind::wayland;
    const auto entriesWritten = writeBundleEntries();
    facts.wayland = probeWaylandGlobals(nullptr, kProbeWait);
    if (!facts.wayland)
        std::fprintf(stderr,
                     "Input: no answer from the Wayland compositor (waited at most %.0f s).\n",
                     kProbeWait);
    if (entriesWritten && facts.wayland && !facts.wayland->contains(kKdeFakeInput) &&
        (facts.wayland->contains("org_kde_plasma_shell") ||
         facts.wayland->contains("kde_output_device_v2"))) {
        std::this_thread::sleep_until(*entriesWritten + kKwinRereadsEntries);
        facts.wayland = probeWaylandGlobals(nullptr, kProbeWait);
    }
    facts.uinputWritable = uinputWritable();
    facts.xTest = x11.canPostInput;
    InputChoice choice = chooseInputWay(facts);
    if (choice.way != InputWay::wlroots && choice.way != InputWay::kdeFakeInput) {
        facts.portal = probePortal();
        choice = chooseInputWay(facts);
    }
    return WaylandWay{choice, facts.portal};
}

}  // namespace

std::vector<GuardedWay> guardedWays() {
    return {GuardedWay{kKdeGuardPrefix, &letGoOnKdeFakeInput},
            GuardedWay{kWlrootsGuardPrefix, &letGoOnWlroots}};
}

void QueueBoundSink::open(WorkQueue& queue,
                          std::function<std::unique_ptr<EventSink>(WorkQueue&)> make) {
    if (!make)
        return;
    queue.post([this, &queue, make = std::move(make)] { inner_ = make(queue); });
}

InputPlan planInputBackend(SessionKind session, bool xTest, bool uinputWritable) {
    using Kind = InputBackend::Kind;
    if (session == SessionKind::wayland) {
        if (uinputWritable)
            return InputPlan{Kind::uinput, true, kWaylandInputAccessHint};
        return InputPlan{xTest ? Kind::x11 : Kind::none, false, kWaylandInputAccessHint};
    }
    if (xTest)
        return InputPlan{Kind::x11, true, kInputAccessHint};
    if (uinputWritable)
        return InputPlan{Kind::uinput, true, kInputAccessHint};
    return InputPlan{Kind::none, false, kInputAccessHint};
}

InputBackend chooseInputBackend(const char* displayName, CommandKey command,
                                XHeldInputWatcher* guardian) {
    InputBackend backend;
    const SessionKind session = sessionKind();
    const X11Facts facts = readX11Facts(displayName);
    std::optional<WaylandWay> compositor;
    if (session == SessionKind::wayland)
        compositor = compositorWay(facts);
    if (compositor && compositor->choice.way == InputWay::portal) {
        // Until the streams tell the layout: the compositor's outputs, else Xwayland's.
        InputLayout fallback = openInputLayout(layoutSources(InputBackend::Kind::portal, session),
                                               displayName, facts.canPostInput);
        InputBackend portal =
            portalBackend(*compositor->portal, command, std::move(fallback.displays));
        portal.line = compositor->choice.line;
        if (facts.canPostInput)
            portal.timing = facts.applied(InputTiming{});
        return portal;
    }
    const InputWay way = compositor ? compositor->choice.way : InputWay::none;
    if (way == InputWay::wlroots || way == InputWay::kdeFakeInput) {
        backend.kind = way == InputWay::wlroots ? InputBackend::Kind::wlroots
                                                : InputBackend::Kind::kdeFakeInput;
        backend.accessHint = kWaylandInputAccessHint;
    } else {
        const InputPlan plan = planInputBackend(session, facts.canPostInput, uinputWritable());
        backend.kind = plan.kind;
        backend.accessHint = plan.accessHint;
        if (session == SessionKind::wayland) {
            backend.trusted = [] { return uinputWritable(); };
        } else {
            backend.trusted = [x11 = facts.canPostInput] { return x11 || uinputWritable(); };
        }
    }

    // Uinput and XTest on Wayland are named too.
    if (compositor)
        backend.line = compositor->choice.line;

    // The compositor may be slow to answer a new client (see kProbeWait).
    InputLayout layout = openInputLayout(layoutSources(backend.kind, session), displayName,
                                         facts.canPostInput, kProbeWait);
    if (backend.kind == InputBackend::Kind::x11 && layout.from != LayoutSource::xDisplay)
        backend.kind = InputBackend::Kind::none;
    if (facts.canPostInput)
        backend.timing = facts.applied(InputTiming{});
    backend.displays = std::move(layout.displays);
    backend.watchDisplays = std::move(layout.watch);

    switch (backend.kind) {
        case InputBackend::Kind::x11: {
            const std::string name = displayName ? displayName : "";
            backend.makeSink = [name, command,
                                guardian](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return X11Sink::open(queue, command, name.empty() ? nullptr : name.c_str(),
                                     guardian);
            };
            break;
        }
        case InputBackend::Kind::uinput: {
            const Rect main = backend.displays->mainDisplay();
            backend.makeSink = [main, command](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return UinputSink::create(queue, command, Point{main.midX(), main.midY()});
            };
            break;
        }
        case InputBackend::Kind::wlroots: {
            // The compositor offers the devices: they deliver until the sink cannot open
            // or its connection fails.
            auto delivering = std::make_shared<std::atomic<bool>>(true);
            backend.trusted = [delivering] { return delivering->load(); };
            backend.makeSink = [command, delivering,
                                held = compositorHeldReport(guardian, kWlrootsGuardPrefix)](
                                   WorkQueue& queue) -> std::unique_ptr<EventSink> {
                auto sink = WlrootsSink::open(queue, command, nullptr, delivering, held);
                if (!sink)
                    delivering->store(false);
                return sink;
            };
            break;
        }
        case InputBackend::Kind::kdeFakeInput: {
            // KWin offered it to this program: it delivers until the sink cannot open or
            // its connection fails.
            auto delivering = std::make_shared<std::atomic<bool>>(true);
            backend.trusted = [delivering] { return delivering->load(); };
            const Rect main = backend.displays->mainDisplay();
            backend.makeSink =
                [main, command, delivering, held = compositorHeldReport(guardian, kKdeGuardPrefix),
                 layout = kdeLayoutQuery()](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                auto sink = KdeFakeInputSink::open(queue, command, Point{main.midX(), main.midY()},
                                                   nullptr, delivering, held, layout, kProbeWait);
                if (!sink)
                    delivering->store(false);
                return sink;
            };
            break;
        }
        case InputBackend::Kind::portal:  // made above
        case InputBackend::Kind::none:
            break;  // nothing is posted, and the start-up hint says what to do
    }
    return backend;
}

}  // namespace nivlet
