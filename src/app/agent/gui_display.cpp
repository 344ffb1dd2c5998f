#include "app/agent/gui_display.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace nivlet {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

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

}  // namespace

GuiDisplay findGuiDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM");
        platform && std::string(platform) == "offscreen")
        return GuiDisplay::offscreen;
    if (isSet("WAYLAND_DISPLAY") && waylandSocketExists())
        return GuiDisplay::wayland;
    if (isSet("DISPLAY")) {
        // Qt ends the process when it cannot connect, so ask first.
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return GuiDisplay::x11;
        }
    }
    return GuiDisplay::none;
}

}  // namespace nivlet
