// Which way in serves a session, from the plain facts found at start-up.
#include "input/input_way.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

// Both managers are offered here, and each of the next two sets lacks one of them. The case table
// expects the wlroots way only for this full set, so half a pair must fall through to the portal
// or uinput: a pointer without keys, or keys without a pointer, does not serve a session.
const WaylandGlobals kSway = {{"wl_seat", 7},
                              {"wl_output", 4},
                              {"zwlr_virtual_pointer_manager_v1", 2},
                              {"zwp_virtual_keyboard_manager_v1", 1}};
const WaylandGlobals kOnlyPointer = {{"wl_seat", 7}, {"zwlr_virtual_pointer_manager_v1", 2}};
const WaylandGlobals kOnlyKeyboard = {{"wl_seat", 7}, {"zwp_virtual_keyboard_manager_v1", 1}};
// The version decides, not just the name: with 4 the fake input is chosen, while the same global
// at 3 is passed over and the portal is taken instead.
const WaylandGlobals kKwin = {{"wl_seat", 8}, {"org_kde_kwin_fake_input", 4}};
const WaylandGlobals kOldKwin = {{"wl_seat", 8}, {"org_kde_kwin_fake_input", 3}};
// KWin without our desktop entry: the global is not offered.
const WaylandGlobals kPlain = {{"wl_seat", 8}, {"wl_output", 4}, {"xdg_wm_base", 5}};
// The second number is a set of device bits as the RemoteDesktop portal numbers them: 1 keyboard,
// 2 pointer, 4 touchscreen. All three make 7; the keyboard alone is 1, which is not enough for the
// portal to be chosen.
const PortalFacts kPortalBoth{1, 1 | 2 | 4};
const PortalFacts kPortalKeyboardOnly{2, 1};

// On Wayland the order is wlroots, KDE's fake input, portal, uinput, then XTest. On X11 and on a
// console XTest comes before uinput, so the same two facts give different ways: with both open,
// Wayland takes uinput and X11 takes XTest.
TEST(InputWay, EachSessionGetsTheFirstWayThatServesIt) {
    using W = InputWay;
    const auto wl = SessionKind::wayland;
    const auto x = SessionKind::x11;
    const auto no = SessionKind::none;
    // The facts of a row are the session, the compositor's globals, the portal, whether uinput is
    // open and whether XTest is. Many rows offer later ways as well, which proves the order and
    // not just that a way can be found.
    const struct {
        const char* name;
        InputFacts facts;
        InputWay way;
        // False when no way is open, and also for XTest under Wayland, which is still chosen as a
        // last resort though it reaches X applications only.
        bool reaches;
    } kCases[] = {
        {"sway, everything else too", {wl, kSway, kPortalBoth, true, true}, W::wlroots, true},
        {"sway alone", {wl, kSway, {}, false, false}, W::wlroots, true},
        {"a pointer manager without a keyboard one",
         {wl, kOnlyPointer, {}, true, false},
         W::uinput,
         true},
        {"a keyboard manager without a pointer one",
         {wl, kOnlyKeyboard, kPortalBoth, false, true},
         W::portal,
         true},
        {"KDE with the desktop entry", {wl, kKwin, kPortalBoth, true, true}, W::kdeFakeInput, true},
        {"KDE fake input too old for keys",
         {wl, kOldKwin, kPortalBoth, true, true},
         W::portal,
         true},
        {"KDE without the desktop entry: its portal",
         {wl, kPlain, kPortalBoth, true, true},
         W::portal,
         true},
        {"GNOME: the portal", {wl, kPlain, kPortalBoth, false, false}, W::portal, true},
        {"a portal without the pointer",
         {wl, kPlain, kPortalKeyboardOnly, true, true},
         W::uinput,
         true},
        {"no compositor answered, uinput", {wl, {}, {}, true, true}, W::uinput, true},
        {"weston: uinput", {wl, kPlain, {}, true, false}, W::uinput, true},
        {"nothing but Xwayland", {wl, kPlain, {}, false, true}, W::xtest, false},
        {"nothing at all", {wl, kPlain, {}, false, false}, W::none, false},
        // Outside Wayland the compositor's globals and the portal do not count.
        {"X11", {x, kSway, kPortalBoth, true, true}, W::xtest, true},
        {"X11 without XTest", {x, kSway, kPortalBoth, true, false}, W::uinput, true},
        {"X11 with neither", {x, {}, kPortalBoth, false, false}, W::none, false},
        {"console", {no, {}, {}, true, false}, W::uinput, true},
        {"console with a display", {no, {}, {}, true, true}, W::xtest, true},
        {"console with nothing", {no, {}, {}, false, false}, W::none, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const InputChoice got = chooseInputWay(c.facts);
        EXPECT_EQ(inputWayName(got.way), inputWayName(c.way));
        EXPECT_EQ(got.reachesSession, c.reaches);
    }
}

// Facts left off the end of a row keep their defaults, which have to mean "not there": Wayland
// with plain globals and nothing more must end in the line for no way in. XTest has two lines,
// since under Wayland it must warn of its limit and on X11 it need not.
TEST(InputWay, TheStartUpLineNamesTheWay) {
    const struct {
        InputFacts facts;
        const char* line;
    } kCases[] = {
        {{SessionKind::wayland, kSway},
         "Input goes through the compositor's virtual pointer and keyboard (wlroots)."},
        {{SessionKind::wayland, kKwin}, "Input goes through KDE's fake input."},
        {{SessionKind::wayland, kPlain, kPortalBoth},
         "Input goes through the desktop's RemoteDesktop portal."},
        {{SessionKind::wayland, kPlain, {}, true}, "Input goes through /dev/uinput."},
        {{SessionKind::wayland, kPlain, {}, false, true},
         "Input goes through Xwayland's XTest, which reaches X applications only."},
        {{SessionKind::wayland, kPlain},
         "Input goes through nowhere: no way in is open to Nivlet."},
        {{SessionKind::x11, {}, {}, false, true}, "Input goes through XTest."},
    };
    for (const auto& c : kCases) EXPECT_EQ(chooseInputWay(c.facts).line, c.line);
}

}  // namespace
}  // namespace nivlet
