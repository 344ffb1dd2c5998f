/*
 * Decides where the interface can appear, in two steps: the environment is read into a
 * DisplayFacts, then a choice is made from those facts alone, with no further look at the system.
 * A user's plugin list is decisive, even when none of its entries can be shown; without one, X
 * comes before Wayland.
 */
#include "app/agent/gui_display.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace nivlet {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

// Call only once isSet("WAYLAND_DISPLAY") holds: the name is used with no check for null or empty.
// A relative name such as "wayland-0" is looked up under XDG_RUNTIME_DIR, an absolute one is taken
// as it is.
bool waylandSocketExists() {
    const std::string name = std::getenv("WAYLAND_DISPLAY");
    std::string path = name;
    if (name.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/')
            return false;
        path = std::string(runtime) + "/" + name;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The display one entry of QT_QPA_PLATFORM would show on, if it is there.
std::optional<GuiDisplay> displayOf(std::string_view entry, const DisplayFacts& facts) {
    const std::string_view plugin = entry.substr(0, entry.find(':'));  // "name:options"
    if (plugin == "offscreen")
        return GuiDisplay::offscreen;
    if (plugin == "xcb")
        return facts.xOpens ? std::optional(GuiDisplay::x11) : std::nullopt;
    // A prefix match, so that variants such as "wayland-egl" count too.
    if (plugin.starts_with("wayland"))
        return facts.waylandSocket ? std::optional(GuiDisplay::wayland) : std::nullopt;
    return std::nullopt;  // a plugin we do not know: nothing to show the panel on
}

}  // namespace

GuiChoice chooseGuiDisplay(const DisplayFacts& facts) {
    if (facts.qtPlatform) {
        std::string_view list = *facts.qtPlatform;
        while (!list.empty()) {
            // Without a ';' end is npos and the entry is the whole rest. For "wayland;xcb" with
            // only X there, the first entry gives nothing and the second gives x11.
            const auto end = list.find(';');
            if (const auto display = displayOf(list.substr(0, end), facts))
                return GuiChoice{*display, std::nullopt};
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
        return GuiChoice{};
    }
    if (facts.xOpens)
        return GuiChoice{GuiDisplay::x11, "xcb"};
    if (facts.waylandSocket)
        return GuiChoice{GuiDisplay::wayland, "wayland"};
    return GuiChoice{};
}

DisplayFacts readDisplayFacts() {
    DisplayFacts facts;
    if (isSet("QT_QPA_PLATFORM"))
        facts.qtPlatform = std::getenv("QT_QPA_PLATFORM");
    // The order matters: isSet guards waylandSocketExists.
    facts.waylandSocket = isSet("WAYLAND_DISPLAY") && waylandSocketExists();
    // Only where the answer matters: Qt ends the process when it cannot connect, so ask
    // first.
    if (isSet("DISPLAY") && facts.qtPlatform != "offscreen") {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            facts.xOpens = true;
        }
    }
    return facts;
}

GuiChoice findGuiChoice() {
    return chooseGuiDisplay(readDisplayFacts());
}

}  // namespace nivlet
