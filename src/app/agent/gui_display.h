#pragma once

#include <optional>
#include <string>

namespace nivlet {

// Where the user interface can be shown, if anywhere.
enum class GuiDisplay {
    none,
    x11,        // $DISPLAY names a server that accepts us (Xwayland's too)
    wayland,    // $WAYLAND_DISPLAY names a compositor socket that is there, and no X
    offscreen,  // QT_QPA_PLATFORM=offscreen: the interface runs, drawn nowhere (tests)
};

// What the choice is made from.
struct DisplayFacts {
    std::optional<std::string> qtPlatform;  // QT_QPA_PLATFORM, when set and not empty
    bool waylandSocket = false;             // $WAYLAND_DISPLAY's socket is there
    bool xOpens = false;                    // $DISPLAY accepts a connection
    friend bool operator==(const DisplayFacts&, const DisplayFacts&) = default;
};

struct GuiChoice {
    GuiDisplay display = GuiDisplay::none;
    // The platform plugin we ask Qt for; absent: Qt's own choice (the user's variable).
    std::optional<std::string> platform;
    friend bool operator==(const GuiChoice&, const GuiChoice&) = default;
};

// The panel, the popover and the big pointer are X11 windows: where an X display accepts
// us (Xwayland on a Wayland session) the interface runs there, through Qt's xcb platform
// whatever Qt would pick; else on the Wayland compositor. A platform the user names in
// QT_QPA_PLATFORM (a list, tried in order) is left to Qt: the display is the first of it
// that is there.
GuiChoice chooseGuiDisplay(const DisplayFacts& facts);

// The environment's facts; for X, opens and closes one connection.
DisplayFacts readDisplayFacts();

// chooseGuiDisplay over readDisplayFacts.
GuiChoice findGuiChoice();
inline GuiDisplay findGuiDisplay() {
    return findGuiChoice().display;
}

// The line plain "nivlet" prints when it falls back to the headless agent.
inline constexpr char kNoDisplayLine[] = "No display found: running headless (nivlet --headless).";

}  // namespace nivlet
