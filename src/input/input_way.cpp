#include "input/input_way.h"

namespace nivlet {

namespace {

bool offers(const std::optional<WaylandGlobals>& globals, std::string_view name,
            std::uint32_t version = 1) {
    if (!globals)
        return false;
    auto it = globals->find(name);
    return it != globals->end() && it->second >= version;
}

InputChoice choice(InputWay way, bool reaches, std::string_view says) {
    return InputChoice{way, reaches, "Input goes through " + std::string(says) + "."};
}

}  // namespace

InputChoice chooseInputWay(const InputFacts& f) {
    if (f.session == SessionKind::wayland) {
        if (offers(f.wayland, kWlrPointerManager) && offers(f.wayland, kVirtualKeyboardManager))
            return choice(InputWay::wlroots, true,
                          "the compositor's virtual pointer and keyboard (wlroots)");
        if (offers(f.wayland, kKdeFakeInput, kKdeFakeInputKeys))
            return choice(InputWay::kdeFakeInput, true, "KDE's fake input");
        constexpr std::uint32_t kPointerAndKeyboard = 1 | 2;
        if (f.portal && (f.portal->deviceTypes & kPointerAndKeyboard) == kPointerAndKeyboard)
            return choice(InputWay::portal, true, "the desktop's RemoteDesktop portal");
        if (f.uinputWritable)
            return choice(InputWay::uinput, true, "/dev/uinput");
        if (f.xTest)
            return choice(InputWay::xtest, false,
                          "Xwayland's XTest, which reaches X applications only");
        return choice(InputWay::none, false, "nowhere: no way in is open to Nivlet");
    }
    if (f.xTest)
        return choice(InputWay::xtest, true, "XTest");
    if (f.uinputWritable)
        return choice(InputWay::uinput, true, "/dev/uinput");
    return choice(InputWay::none, false, "nowhere: no way in is open to Nivlet");
}

std::string_view inputWayName(InputWay way) {
    switch (way) {
        case InputWay::wlroots:
            return "wlroots";
        case InputWay::kdeFakeInput:
            return "kdeFakeInput";
        case InputWay::portal:
            return "portal";
        case InputWay::uinput:
            return "uinput";
        case InputWay::xtest:
            return "xtest";
        case InputWay::none:
            return "none";
    }
    return "none";
}

}  // namespace nivlet
