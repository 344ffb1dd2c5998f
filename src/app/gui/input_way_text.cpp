#include "app/gui/input_way_text.h"

#include <cstdlib>
#include <string_view>

#include <QtGlobal>

namespace nivlet {

InputWayText inputWayText(InputBackend::Kind kind, bool wayland, bool gnome) {
    using Kind = InputBackend::Kind;
    if (!wayland)
        return {};
    switch (kind) {
        case Kind::wlroots:
            return {
                QT_TRANSLATE_NOOP(
                    "Guide",
                    "Through the compositor’s own virtual pointer and keyboard: nothing to allow."),
                false};
        case Kind::kdeFakeInput:
            return {QT_TRANSLATE_NOOP(
                        "Guide",
                        "Through KDE’s fake input, which KDE gives the program of Nivlet’s desktop "
                        "entry: nothing to allow."),
                    false};
        case Kind::portal:
            if (gnome)
                return {QT_TRANSLATE_NOOP(
                            "Guide",
                            "Through the desktop’s remote control portal. GNOME asks when Nivlet "
                            "starts: switch on “Allow remote interaction”, then press "
                            "Share."),
                        true};
            return {QT_TRANSLATE_NOOP(
                        "Guide",
                        "Through the desktop’s remote control portal: allow it when the desktop "
                        "asks."),
                    true};
        case Kind::uinput:
            return {QT_TRANSLATE_NOOP(
                        "Guide", "Through /dev/uinput, as this desktop offers no way of its own."),
                    false};
        case Kind::x11:
            return {QT_TRANSLATE_NOOP(
                        "Guide",
                        "Only through Xwayland, which reaches X applications alone: give Nivlet "
                        "/dev/uinput for every window."),
                    false};
        case Kind::none:
            return {QT_TRANSLATE_NOOP("Guide",
                                      "This desktop offers no way in: give Nivlet /dev/uinput."),
                    false};
    }
    return {};
}

bool onGnome() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop)
        return false;
    // A colon-separated list, such as "ubuntu:GNOME".
    std::string_view rest(desktop);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == "GNOME")
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace nivlet
