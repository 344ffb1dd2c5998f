#pragma once

namespace nivlet {

// Where the user interface can be shown, if anywhere.
enum class GuiDisplay {
    none,
    x11,        // $DISPLAY names a server that accepts us
    wayland,    // $WAYLAND_DISPLAY names a compositor socket that is there
    offscreen,  // QT_QPA_PLATFORM=offscreen: the interface runs, drawn nowhere (tests)
};

// Looks at the environment and, for X, opens and closes one connection.
GuiDisplay findGuiDisplay();

// The line plain "nivlet" prints when it falls back to the headless agent.
inline constexpr char kNoDisplayLine[] = "No display found: running headless (nivlet --headless).";

}  // namespace nivlet
