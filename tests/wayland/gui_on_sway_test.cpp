// The real nivlet with its interface on a Wayland session (headless sway): where sway
// offers Xwayland the windows are X11 clients; without it they are the compositor's own,
// the tray item is a StatusNotifierItem, and the panel and the big pointer each say once
// that they cannot show.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/gui_makers.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/status_notifier_watcher.h"
#include "support/sway_rig.h"
#include "support/wayland_session.h"
#include "support/x_guide_windows.h"

namespace nivlet {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;
using Json = nlohmann::json;
using test::SwayOutput;
using test::SwayRig;
using test::xGuideWindows;
using ::testing::Each;
using ::testing::Eq;

const std::string kNivlet = std::string(NIVLET_BINARY_DIR) + "/nivlet";
constexpr char kBigPointerLine[] =
    "Big pointer: off in a Wayland session (it needs an X11 session).";
constexpr char kReopened[] = "Nivlet is already running: its setup guide is in front.";

using Session = test::WaylandSession;

// The shells of sway's windows named |name| ("xdg_shell", "xwayland").
std::vector<std::string> shellsNamed(const Json& node, const std::string& name) {
    std::vector<std::string> found;
    if (node.value("name", Json()).is_string() && node.value("name", "") == name &&
        node.contains("shell"))
        found.push_back(node.value("shell", ""));
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children))
            continue;
        for (const auto& child : node[children]) {
            const auto more = shellsNamed(child, name);
            found.insert(found.end(), more.begin(), more.end());
        }
    }
    return found;
}

std::vector<std::string> swayWindows(const SwayRig& sway, const std::string& name) {
    const auto tree = sway.swaymsg({"-t", "get_tree", "-r"});
    if (!tree)
        return {};
    const auto parsed = Json::parse(*tree, nullptr, false);
    return parsed.is_discarded() ? std::vector<std::string>{} : shellsNamed(parsed, name);
}

// Reads the child's lines while |done| does not hold, at most |seconds|.
bool until(ChildProcess& child, const std::function<bool()>& done, double seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        child.readLine(0.05);
    }
    return done();
}

int linesEqual(const std::string& out, const std::string& line) {
    int n = 0;
    std::size_t at = 0;
    while ((at = out.find(line + "\n", at)) != std::string::npos) {
        n += at == 0 || out[at - 1] == '\n';
        at += line.size();
    }
    return n;
}

bool endsWithStatusZero(ChildProcess& child) {
    child.signal(SIGTERM);
    const auto status = child.wait(30);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(GuiOnSway, WithXwaylandTheWindowsAreX11Clients) {
    std::string why;
    auto sway = SwayRig::start({SwayOutput{}}, 10, &why, true);
    ASSERT_TRUE(sway) << why;
    ASSERT_FALSE(sway->xDisplay().empty());
    Session session;
    // The first launch opens the guide.
    auto nivlet = ChildProcess::start({kNivlet}, session.env(*sway, std::nullopt));
    ASSERT_TRUE(nivlet);
    EXPECT_TRUE(until(*nivlet, [&] { return xGuideWindows(sway->xDisplay()) == 1; }))
        << nivlet->out() << nivlet->err();
    EXPECT_TRUE(until(*nivlet, [&] { return !swayWindows(*sway, "Nivlet").empty(); }));
    // The guide, and the panel standing in for the tray where it has come by now.
    EXPECT_THAT(swayWindows(*sway, "Nivlet"), Each(Eq("xwayland")));
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
    // The panel has its X display; the big pointer still cannot cover native windows.
    EXPECT_EQ(linesEqual(nivlet->out(), kPanelUnavailableLine), 0) << nivlet->out();
    EXPECT_EQ(linesEqual(nivlet->out(), kBigPointerLine), 1) << nivlet->out();
}

TEST(GuiOnSway, WithoutXwaylandTheTrayIsAStatusNotifierItemAndThePanelSaysItCannotShow) {
    NIVLET_START_SWAY(sway, {SwayOutput{}});
    PrivateBus bus(PrivateBus::Policy::open, PrivateBus::Role::session);
    StatusNotifierWatcher watcher;
    watcher.registerHost();
    Session session;
    // A declared notch has no panel to show here: the tray stays home.
    session.settings(R"({"notchScreen": "primary", "notchWidth": 200})");
    auto nivlet = ChildProcess::start({kNivlet}, session.env(*sway, bus.address()));
    ASSERT_TRUE(nivlet);
    EXPECT_TRUE(until(*nivlet, [&] { return watcher.items().size() == 1; }))
        << nivlet->out() << nivlet->err();
    // The first launch's guide is the compositor's own window.
    EXPECT_TRUE(until(*nivlet, [&] { return !swayWindows(*sway, "Nivlet").empty(); }))
        << nivlet->out() << nivlet->err();
    EXPECT_THAT(swayWindows(*sway, "Nivlet"), Each(Eq("xdg_shell")));
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
    EXPECT_EQ(linesEqual(nivlet->out(), kPanelUnavailableLine), 1) << nivlet->out();
    EXPECT_EQ(linesEqual(nivlet->out(), kBigPointerLine), 1) << nivlet->out();
    EXPECT_EQ(linesEqual(nivlet->out(), kNoHomeLine), 0) << nivlet->out();
}

// With no panel and no tray, the guide is what shows that Nivlet runs: it opens at each
// launch, and a later launch brings it back after it was closed.
TEST(GuiOnSway, WithNeitherPanelNorTrayTheGuideStandsIn) {
    NIVLET_START_SWAY(sway, {SwayOutput{}});
    Session session;
    session.guideSeen();
    auto nivlet = ChildProcess::start({kNivlet}, session.env(*sway, std::nullopt));
    ASSERT_TRUE(nivlet);
    EXPECT_TRUE(until(*nivlet, [&] { return swayWindows(*sway, "Nivlet").size() == 1; }))
        << nivlet->out() << nivlet->err();
    EXPECT_EQ(linesEqual(nivlet->out(), kNoHomeLine), 1) << nivlet->out();

    // Closed as the user closes it (Escape would do too).
    ASSERT_TRUE(sway->swaymsg({"[title=\"^Nivlet$\"]", "kill"}));
    EXPECT_TRUE(until(*nivlet, [&] { return swayWindows(*sway, "Nivlet").empty(); }));
    EXPECT_FALSE(nivlet->wait(0)) << "closing the guide ends nothing";
    auto later = ChildProcess::start({kNivlet}, session.env(*sway, std::nullopt));
    ASSERT_TRUE(later);
    const auto status = later->wait(30);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << later->err();
    EXPECT_EQ(later->out(), std::string(kReopened) + "\n");
    EXPECT_TRUE(until(*nivlet, [&] { return swayWindows(*sway, "Nivlet").size() == 1; }))
        << nivlet->out() << nivlet->err();
    EXPECT_TRUE(endsWithStatusZero(*nivlet)) << nivlet->err();
    EXPECT_EQ(linesEqual(nivlet->out(), kPanelUnavailableLine), 1) << nivlet->out();
}

}  // namespace
}  // namespace nivlet
