// The real agent on sway, headless: a remote played by nivlet-remote moves the pointer,
// clicks, scrolls, holds keys and types any text through the compositor's own virtual
// devices (no root, no udev rule); and whatever ends the agent, nothing it held stays
// down: sway lets go of a dead client's keys, and the guardian of its buttons.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/manual_queue.h"
#include "link/frame_encoder.h"
#include "platform/wayland/wlroots_sink.h"
#include "robust/agent_process.h"
#include "support/sway_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using test::SwayOutput;
using test::WaylandRecorder;

constexpr char kWlrootsLine[] =
    "Input goes through the compositor's virtual pointer and keyboard (wlroots).";
constexpr std::uint16_t kShift = 56;
constexpr std::uint16_t kKeyA = 0;

bool starts(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// What the key presses among |lines| type ("key CODE down KEYSYM TEXT"), joined.
std::string typed(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        if (!starts(l, "key ") || l.find(" down ") == std::string::npos)
            continue;
        std::size_t at = 0;
        for (int i = 0; i < 4 && at != std::string::npos; ++i) at = l.find(' ', at + 1);
        if (at != std::string::npos && l.substr(at + 1) != "-")
            text += l.substr(at + 1);
    }
    return text;
}

class AgentOnSway : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        sway = test::SwayRig::start({SwayOutput{0, 0, 1024, 768}, SwayOutput{1024, 0, 800, 600}},
                                    10, &why);
        ASSERT_TRUE(sway) << why;
        recorder = WaylandRecorder::start(sway->clientEnv(), 10, &why);
        ASSERT_TRUE(recorder) << why;
        agent.environment = sway->clientEnv();
        ASSERT_TRUE(agent.start(folders, ""));
        ASSERT_TRUE(agent.says(kWlrootsLine)) << agent.child().out() << agent.child().err();
        // The agent's devices give the seat its keyboard, and our window the focus.
        ASSERT_FALSE(recorder->until([](const std::string& l) { return l == "focus"; }, 10).empty())
            << agent.child().err();
    }

    // Runs nivlet-remote with |args| to its end, the stand-in pumped meanwhile; its status.
    int runRemote(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(NIVLET_BINARY_DIR) + "/nivlet-remote",
                                      "--via",
                                      "wifi",
                                      "--host",
                                      "127.0.0.1",
                                      "--adapter",
                                      "hci1"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto remote = ChildProcess::start(argv);
        if (!remote)
            return -1;
        std::optional<int> status;
        agent.pumpUntil(
            [&] {
                while (remote->readLine(0.002)) {
                }
                status = remote->wait(0);
                return status.has_value();
            },
            60);
        remoteErr = remote->err();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    std::unique_ptr<test::SwayRig> sway;
    std::unique_ptr<WaylandRecorder> recorder;
    AgentFolders folders;
    AgentProcess agent;
    std::string remoteErr;
};

TEST_F(AgentOnSway, ARemoteMovesClicksScrollsHoldsKeysAndTypesAnyText) {
    // The pointer starts at the main output's centre; move's points land one for one.
    ASSERT_EQ(
        runRemote({"move", "100", "40", "click", "scroll", "150", "0", "wait", "0.5", "key-down",
                   "56", "key", "0", "key-up", "56", "type", "héllo Жук ☺😀", "wait", "0.5"}),
        0)
        << remoteErr;
    const auto lines = recorder->until(
        [](const std::string& l) { return l.ends_with(" 😀") && l.find(" down ") != l.npos; }, 10);
    ASSERT_FALSE(lines.empty()) << testing::PrintToString(recorder->seen()) << agent.child().err();
    const auto& seen = recorder->seen();
    const auto firstButton = std::find(seen.begin(), seen.end(), "button 272 down");
    ASSERT_NE(firstButton, seen.end());
    const auto lastMotion = std::find_if(
        std::make_reverse_iterator(firstButton), seen.rend(),
        [](const std::string& l) { return starts(l, "motion ") || starts(l, "enter "); });
    ASSERT_NE(lastMotion, seen.rend());
    EXPECT_EQ(lastMotion->substr(lastMotion->find(' ') + 1), "612.00 424.00 HEADLESS-1");
    EXPECT_EQ(test::linesStarting(seen, {"button"}),
              (std::vector<std::string>{"button 272 down", "button 272 up"}));
    int steps = 0;
    for (const auto& l : test::linesStarting(seen, {"axis_discrete vertical "}))
        steps += std::stoi(l.substr(std::string("axis_discrete vertical ").size()));
    EXPECT_LT(steps, 0) << testing::PrintToString(
        test::linesStarting(seen, {"axis"}));  // up, as the remote's positive means
    EXPECT_FALSE(test::linesStarting(seen, {"axis_source wheel"}).empty());
    EXPECT_EQ(test::linesStarting(seen, {"key 42", "key 30"}),
              (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A", "key 30 up A A",
                                        "key 42 up Shift_L -"}));
    EXPECT_EQ(typed(seen), "Ahéllo Жук ☺😀");
}

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class AgentOnSwayEnding : public AgentOnSway, public ::testing::WithParamInterface<Ending> {};

TEST_P(AgentOnSwayEnding, LeavesNothingDown) {
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info) << agent.child().out() << agent.child().err();
    // A phone describes itself, then holds Shift, A and the left button.
    TestRemote phone(info->key, info->port);
    Frame f;
    f.session = 0x6B;
    f.tick = 1;
    std::uint16_t rseq = 1;
    for (const auto& p : {test::phoneInfoPacket(), commandPacket(14, kShift, 1),
                          commandPacket(14, kKeyA, 1), commandPacket(9, 0, 2)})
        f.events.push_back(Frame::Event{rseq++, PointerTotals{}, p});
    phone.send(f, 1);
    ASSERT_FALSE(recorder->untilPrefix("button 272 down", 10).empty())
        << agent.child().err() << testing::PrintToString(recorder->seen());
    EXPECT_EQ(
        test::linesStarting(recorder->seen(), {"key 42", "key 30", "button 272"}),
        (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A", "button 272 down"}));

    agent.child().signal(GetParam().signal);
    ASSERT_TRUE(agent.child().wait(10));
    const std::vector<std::string> ups = {"key 42 up", "key 30 up"};
    recorder->until(
        [&](const std::string&) {
            return test::linesStarting(recorder->seen(), ups).size() >= ups.size();
        },
        5);
    EXPECT_EQ(test::linesStarting(recorder->seen(), ups).size(), ups.size())
        << testing::PrintToString(recorder->seen());
    // The button is up in the compositor: the next pointer is in no grab, and moves onto
    // the other output's window.
    ManualQueue queue;
    auto next = WlrootsSink::open(queue, CommandKey::control, sway->socketPath().c_str());
    ASSERT_TRUE(next);
    next->postMouse(EventType::mouseMoved, {1100, 300}, MouseButton::left, {}, 0);
    queue.runUntilIdle();
    const auto moved = recorder->until(
        [](const std::string& l) {
            // Its device may first show the seat's pointer where it was.
            return (l.rfind("enter ", 0) == 0 || l.rfind("motion ", 0) == 0) &&
                   l.find(" 1100.00 300.00 ") != std::string::npos;
        },
        5);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), "enter 1100.00 300.00 HEADLESS-2");
}

INSTANTIATE_TEST_SUITE_P(Signal, AgentOnSwayEnding,
                         ::testing::Values(Ending{"Term", SIGTERM}, Ending{"Kill", SIGKILL}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nivlet
