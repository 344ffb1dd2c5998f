// The layout an aimed point lands on: a way in that goes through the compositor, uinput's
// relative device on Wayland too, aims at the compositor's own outputs; XTest at the X
// display's; and only where nobody tells, one display of a common size.
#include "app/agent/input_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/sway_rig.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using Kind = InputBackend::Kind;
using S = LayoutSource;
using test::SwayOutput;

// Sets (or, with nullopt, removes) environment variables for a scope.
class ScopedEnv {
  public:
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            old_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : old_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::optional<std::string>> old_;
};

TEST(InputLayoutSources, EachWayInAimsAtTheLayoutItsPointerMovesIn) {
    const struct {
        Kind kind;
        SessionKind session;
        std::vector<LayoutSource> sources;
    } kCases[] = {
        {Kind::uinput, SessionKind::wayland, {S::compositor, S::xDisplay, S::fixed}},
        {Kind::uinput, SessionKind::x11, {S::xDisplay, S::fixed}},
        {Kind::uinput, SessionKind::none, {S::xDisplay, S::fixed}},
        {Kind::kdeFakeInput, SessionKind::wayland, {S::compositor, S::xDisplay, S::fixed}},
        {Kind::wlroots, SessionKind::wayland, {S::compositor, S::xDisplay, S::fixed}},
        // Until the portal's streams tell the layout.
        {Kind::portal, SessionKind::wayland, {S::compositor, S::xDisplay, S::fixed}},
        // XTest through Xwayland posts in X coordinates, whatever the compositor's are.
        {Kind::x11, SessionKind::wayland, {S::xDisplay, S::fixed}},
        {Kind::x11, SessionKind::x11, {S::xDisplay, S::fixed}},
        {Kind::none, SessionKind::wayland, {S::compositor, S::xDisplay, S::fixed}},
        {Kind::none, SessionKind::none, {S::xDisplay, S::fixed}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(layoutSources(c.kind, c.session), c.sources)
            << "kind " << int(c.kind) << " session " << int(c.session);
    }
}

// uinput cannot be opened here: what it would be given is what the layout choice opens.
TEST(InputLayoutSources, UinputOnWaylandGetsTheCompositorsTwoOutputsAndFallsBackInOrder) {
    NIVLET_START_SWAY(sway, {SwayOutput{0, 0, 1024, 768}, SwayOutput{1024, 100, 800, 600}});
    // An X display of another size, as Xwayland may show the same outputs.
    NIVLET_START_XVFB(xvfb, "1280x720x24");
    const std::vector<Rect> compositors = {Rect{0, 0, 1024, 768}, Rect{1024, 100, 800, 600}};
    const std::vector<Rect> xs = {Rect{0, 0, 1280, 720}};
    const std::vector<Rect> fixed = {Rect{0, 0, 1920, 1080}};
    const std::string nowhere = sway->runtimeDir() + "/wayland-none";
    const struct {
        const char* name;
        std::optional<std::string> wayland;
        bool xUsable;
        LayoutSource from;
        std::vector<Rect> displays;
    } kCases[] = {
        {"compositor and X", sway->socketName(), true, S::compositor, compositors},
        {"compositor alone", sway->socketName(), false, S::compositor, compositors},
        {"X alone", nowhere, true, S::xDisplay, xs},
        {"nobody", nowhere, false, S::fixed, fixed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env({{"XDG_RUNTIME_DIR", sway->runtimeDir()},
                       {"WAYLAND_DISPLAY", c.wayland},
                       {"DISPLAY", xvfb->display()}});
        InputLayout layout =
            openInputLayout(layoutSources(Kind::uinput, SessionKind::wayland), nullptr, c.xUsable);
        EXPECT_EQ(layout.from, c.from);
        ASSERT_TRUE(layout.displays);
        EXPECT_EQ(layout.displays->activeDisplays(), c.displays);
        EXPECT_EQ(layout.displays->mainDisplay(), c.displays.front());
        EXPECT_EQ(bool(layout.watch), c.from != S::fixed);
    }
    // XTest keeps to the X display even where the compositor answers.
    ScopedEnv env({{"XDG_RUNTIME_DIR", sway->runtimeDir()},
                   {"WAYLAND_DISPLAY", sway->socketName()},
                   {"DISPLAY", xvfb->display()}});
    InputLayout x = openInputLayout(layoutSources(Kind::x11, SessionKind::wayland), nullptr, true);
    EXPECT_EQ(x.from, S::xDisplay);
    EXPECT_EQ(x.displays->activeDisplays(), xs);
}

}  // namespace
}  // namespace nivlet
