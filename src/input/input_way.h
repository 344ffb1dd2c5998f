#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "input/session_kind.h"

namespace nivlet {

// Where synthetic input goes: on a Wayland session the compositor's own way in comes
// first (no root, no udev rule), then a uinput device, then Xwayland's XTest.
enum class InputWay { wlroots, kdeFakeInput, portal, uinput, xtest, none };

// The globals a Wayland compositor offers: interface name → version.
using WaylandGlobals = std::map<std::string, std::uint32_t, std::less<>>;

// The RemoteDesktop portal as the session bus offers it.
struct PortalFacts {
    std::uint32_t version = 0;
    std::uint32_t deviceTypes = 0;  // AvailableDeviceTypes: 1 keyboard, 2 pointer, 4 touch
    friend bool operator==(const PortalFacts&, const PortalFacts&) = default;
};

// Plain facts about this machine, each found without asking the user anything.
struct InputFacts {
    SessionKind session = SessionKind::none;
    // What one registry round trip saw; absent when no compositor answered.
    std::optional<WaylandGlobals> wayland;
    // Absent when no portal offers RemoteDesktop on the session bus.
    std::optional<PortalFacts> portal;
    bool uinputWritable = false;
    // An X display with XTest (Xwayland's, on a Wayland session).
    bool xTest = false;
};

struct InputChoice {
    InputWay way = InputWay::none;
    // Whether posting through the way reaches the session's windows (once it is up).
    bool reachesSession = false;
    // The start-up line that names the way.
    std::string line;
    friend bool operator==(const InputChoice&, const InputChoice&) = default;
};

inline constexpr std::string_view kWlrPointerManager = "zwlr_virtual_pointer_manager_v1";
inline constexpr std::string_view kVirtualKeyboardManager = "zwp_virtual_keyboard_manager_v1";
inline constexpr std::string_view kKdeFakeInput = "org_kde_kwin_fake_input";
// Keys by evdev code arrive in this version of KDE's fake input.
inline constexpr std::uint32_t kKdeFakeInputKeys = 4;

// The first way that serves the session. On Wayland: wlroots virtual devices, KDE fake
// input, the RemoteDesktop portal (pointer and keyboard both offered), uinput, and last
// Xwayland's XTest, which reaches X applications alone. Elsewhere XTest, then uinput.
InputChoice chooseInputWay(const InputFacts& facts);

std::string_view inputWayName(InputWay way);

}  // namespace nivlet
