// Where the interface shows: the panel, the popover and the big pointer are X11 windows,
// so an X display (Xwayland's on a Wayland session) wins over the compositor, unless the
// user named a platform for Qt.
#include "app/agent/gui_display.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

using D = GuiDisplay;

TEST(GuiDisplayChoice, AnXDisplayWinsUnlessTheUserNamedAPlatform) {
    const struct {
        const char* name;
        DisplayFacts facts;
        GuiChoice choice;
    } kCases[] = {
        {"Xwayland beside the compositor", {std::nullopt, true, true}, {D::x11, "xcb"}},
        {"X alone", {std::nullopt, false, true}, {D::x11, "xcb"}},
        {"the compositor alone", {std::nullopt, true, false}, {D::wayland, "wayland"}},
        {"nothing", {std::nullopt, false, false}, {D::none, std::nullopt}},
        // The user's variable is Qt's to read; we only tell whether it can show.
        {"offscreen", {"offscreen", false, false}, {D::offscreen, std::nullopt}},
        {"wayland named, both there", {"wayland", true, true}, {D::wayland, std::nullopt}},
        {"wayland named, no compositor", {"wayland", false, true}, {D::none, std::nullopt}},
        {"xcb named, no X", {"xcb", true, false}, {D::none, std::nullopt}},
        {"a list: its first that is there", {"wayland;xcb", false, true}, {D::x11, std::nullopt}},
        {"a list in the other order", {"xcb;wayland", true, true}, {D::x11, std::nullopt}},
        {"wayland-egl", {"wayland-egl", true, false}, {D::wayland, std::nullopt}},
        {"a plugin with options", {"xcb:nomitshm", false, true}, {D::x11, std::nullopt}},
        {"a plugin with no display of ours", {"vnc", true, true}, {D::none, std::nullopt}},
        {"empty entries", {";;", true, true}, {D::none, std::nullopt}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(chooseGuiDisplay(c.facts), c.choice) << c.name;
    }
}

}  // namespace
}  // namespace nivlet
