// The real agent on GNOME's compositor through the real portal frontend: nivlet-remote
// playing the phone moves, clicks, scrolls, holds keys and types; and when the agent is
// killed, nothing it held stays down.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/geometry.h"
#include "link/frame_encoder.h"
#include "platform/portal/portal_session.h"
#include "robust/agent_process.h"
#include "support/mutter_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using test::WaylandRecorder;

const std::string kRemote = std::string(NIVLET_BINARY_DIR) + "/nivlet-remote";
constexpr char kPortalLine[] = "Input goes through the desktop's RemoteDesktop portal.";
constexpr char kAdvertising[] = "Advertising. Open Nivlet on your iPhone or Apple Watch.";

// The agent as nivlet-headless on the rig's desktop, with a recorder covering the screen.
struct AgentOnMutter : ::testing::Test {
    void SetUp() override {
        std::string why;
        recorder = WaylandRecorder::start(rig.clientEnvironment(), 5, &why);
        ASSERT_TRUE(recorder) << why;
        agent.environment = rig.clientEnvironment();
        ASSERT_TRUE(agent.start(folders, ""));
        ASSERT_TRUE(agent.says(kPortalLine)) << agent.child().out() << agent.child().err();
        ASSERT_TRUE(agent.says(kAdvertising)) << agent.child().out() << agent.child().err();
        ASSERT_TRUE(agent.pumpUntil([&] { return !rig.backend()->mutterSessions().empty(); }, 10))
            << agent.child().out();
        // Mutter's seat gains a pointer and a keyboard only when the session's devices are
        // first used, and the recorder binds them a moment later: until both are bound and
        // the pointer is over the recorder, what is sent reaches no client.
        bool ready = false;
        for (int i = 0; i < 5 && !ready; ++i) {
            ASSERT_EQ(runRemote({"move", "1", "0", "key-down", "56", "key-up", "56"}), 0)
                << remoteErr;
            ready = !recorder
                         ->until(
                             [&](const std::string&) {
                                 const auto& all = recorder->seen();
                                 auto has = [&](const char* prefix) {
                                     return !test::linesStarting(all, {prefix}).empty();
                                 };
                                 return has("keymap") && has("key 42 up") &&
                                        (has("enter") || has("motion"));
                             },
                             2)
                         .empty();
        }
        ASSERT_TRUE(ready) << seen();
        warmedUp = recorder->seen().size();
    }

    // What the recorder saw after the warm-up.
    std::vector<std::string> since() const {
        return {recorder->seen().begin() + static_cast<std::ptrdiff_t>(warmedUp),
                recorder->seen().end()};
    }

    // Runs nivlet-remote to its end (the BlueZ stand-in pumped meanwhile); its status.
    int runRemote(std::vector<std::string> args) {
        std::vector<std::string> argv{kRemote,     "--via",     "wifi", "--host",
                                      "127.0.0.1", "--adapter", "hci1"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto remote = ChildProcess::start(argv);
        if (!remote)
            return -1;
        std::optional<int> status;
        agent.pumpUntil(
            [&] {
                status = remote->wait(0);
                return status.has_value();
            },
            60);
        remoteErr = remote->err();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    std::string seen() const {
        std::string out;
        for (const auto& l : recorder->seen()) out += l + "\n";
        return out;
    }

    // The pointer's place by the last motion (or enter) line of |lines|.
    static std::optional<Point> lastPlace(const std::vector<std::string>& lines) {
        const auto moves = test::linesStarting(lines, {"motion ", "enter "});
        if (moves.empty())
            return std::nullopt;
        Point p;
        if (std::sscanf(moves.back().c_str(), "%*s %lf %lf", &p.x, &p.y) != 2)
            return std::nullopt;
        return p;
    }

    MutterRig rig;
    std::unique_ptr<WaylandRecorder> recorder;
    AgentFolders folders;
    AgentProcess agent;
    std::string remoteErr;
    std::size_t warmedUp = 0;
};

TEST_F(AgentOnMutter, TheRemoteMovesClicksScrollsHoldsAndTypes) {
    // The wheel first: a scroll sent right after a click did not reach the sink.
    EXPECT_EQ(
        runRemote({"scroll", "-50", "0", "wait", "1", "move", "100", "40", "click", "key-down",
                   "56", "key", "0", "key-up", "56", "type", "hello", "wait", "0.5"}),
        0)
        << remoteErr;
    const auto lines = recorder->until(
        [](const std::string& l) {
            return l.rfind("key ", 0) == 0 && l.find(" up o o") != std::string::npos;
        },
        10);
    ASSERT_FALSE(lines.empty()) << seen() << agent.child().out();
    const auto all = since();
    const auto before =
        lastPlace({recorder->seen().begin(),
                   recorder->seen().begin() + static_cast<std::ptrdiff_t>(warmedUp)});
    const auto after = lastPlace(all);
    ASSERT_TRUE(before && after) << seen();
    EXPECT_EQ(*after, (*before + Point{100, 40})) << seen();
    EXPECT_EQ(test::linesStarting(all, {"button"}),
              (std::vector<std::string>{"button 272 down", "button 272 up"}));
    EXPECT_EQ(test::linesStarting(all, {"axis_discrete"}),
              (std::vector<std::string>{"axis_discrete vertical 1"}))
        << seen();
    EXPECT_EQ(test::linesStarting(all, {"key 42", "key 30"}),
              (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A", "key 30 up A A",
                                        "key 42 up Shift_L -"}));
    std::string typed;
    for (const auto& l : test::linesStarting(all, {"key "})) {
        if (l.find(" down ") != std::string::npos && l.rfind(" A A") == std::string::npos &&
            l.find("Shift") == std::string::npos)
            typed += l.substr(l.rfind(' ') + 1);
    }
    EXPECT_EQ(typed, "hello");
}

TEST_F(AgentOnMutter, KilledWithAKeyAndTheButtonHeldNothingStaysDown) {
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info) << agent.child().out();
    // A phone describes itself, then holds Shift, A and the left button.
    constexpr std::uint16_t kShift = 56;
    constexpr std::uint16_t kKeyA = 0;
    TestRemote phone(info->key, info->port);
    Frame f;
    f.session = 0x6B;
    f.tick = 1;
    std::uint16_t rseq = 1;
    for (const auto& p : {test::phoneInfoPacket(), commandPacket(14, kShift, 1),
                          commandPacket(14, kKeyA, 1), commandPacket(9, 0, 2)})
        f.events.push_back(Frame::Event{rseq++, PointerTotals{}, p});
    phone.send(f, 1);
    ASSERT_FALSE(recorder->untilPrefix("button 272 down", 10).empty()) << seen();
    EXPECT_EQ(
        test::linesStarting(since(), {"key 42", "key 30", "button 272"}),
        (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A", "button 272 down"}));

    agent.child().signal(SIGKILL);
    ASSERT_TRUE(agent.child().wait(10));
    // The frontend closes the session of a caller that is gone, the backend stops mutter's,
    // and mutter lets go of what its devices held.
    const std::vector<std::string> ups = {"key 42 up", "key 30 up", "button 272 up"};
    recorder->until(
        [&](const std::string&) { return test::linesStarting(since(), ups).size() >= ups.size(); },
        20);
    EXPECT_EQ(test::linesStarting(since(), ups).size(), ups.size()) << seen();
    EXPECT_EQ(rig.backend()->seen().closes, 1);
}

TEST_F(AgentOnMutter, ASessionTheCompositorEndsIsOneLineAndNoInput) {
    rig.backend()->stopMutterSessions();
    EXPECT_TRUE(agent.says(PortalSession::kClosedLine)) << agent.child().out();
    // Input now goes nowhere.
    EXPECT_EQ(runRemote({"click", "wait", "0.3"}), 0) << remoteErr;
    EXPECT_TRUE(recorder->untilPrefix("button", 1).empty()) << seen();
}

TEST(AgentOnMutterRefused, APointerNotGrantedIsOneLineAndNoInput) {
    MutterRig::Options options;
    options.portal->grantedDevices = 1;  // the user let the keyboard through, not the pointer
    MutterRig rig(options);
    AgentFolders folders;
    AgentProcess agent;
    agent.environment = rig.clientEnvironment();
    ASSERT_TRUE(agent.start(folders, ""));
    EXPECT_TRUE(agent.says(PortalSession::kNotGrantedLine)) << agent.child().out();
    // The agent closes the session it cannot use (the frontend passes that on after the
    // line).
    EXPECT_TRUE(agent.pumpUntil([&] { return rig.backend()->seen().closes == 1; }, 10));
}

}  // namespace
}  // namespace nivlet
