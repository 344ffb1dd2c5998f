// On KDE's compositor, whatever ends the real agent, nothing a remote held stays down:
// KWin keeps a dead fake input client's presses, so when the agent dies without a word
// (SIGKILL) its guardian lets go for it on a connection of its own.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "link/frame_encoder.h"
#include "platform/wayland/kde_fake_input_sink.h"
#include "robust/agent_process.h"
#include "support/kwin_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using test::KwinOptions;
using test::KwinRig;
using test::WaylandRecorder;

constexpr std::uint16_t kShift = 56;
constexpr std::uint16_t kKeyA = 0;

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class AgentOnKwinEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(AgentOnKwinEnding, LeavesNothingDown) {
    KwinOptions options;
    // The build's own entry for the program the agent runs as headless.
    options.entryFiles = {std::string(NIVLET_BINARY_DIR) +
                          "/applications/app.nivlet.Nivlet.Headless.desktop"};
    // And this test program, to press again afterwards.
    options.entries["nivlet-test.desktop"] =
        test::fakeInputEntry(std::filesystem::read_symlink("/proc/self/exe"));
    NIVLET_START_KWIN(kwin, options);
    AgentFolders folders;
    AgentProcess agent;
    agent.environment = kwin->clientEnv();
    ASSERT_TRUE(agent.start(folders, ""));
    ASSERT_TRUE(agent.says("Input goes through KDE's fake input.")) << agent.child().err();
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info) << agent.child().out() << agent.child().err();

    std::string why;
    auto recorder = WaylandRecorder::start(kwin->clientEnv(), 10, &why);
    ASSERT_TRUE(recorder) << why;
    // The agent's fake device exists from its start: the seat has a pointer, which the
    // recorder binds.
    const auto& seen = recorder->seen();
    if (std::find(seen.begin(), seen.end(), "seat pointer keyboard") == seen.end()) {
        ASSERT_FALSE(recorder->untilPrefix("seat pointer keyboard", 10).empty());
    }
    // A phone describes itself, then holds Shift, A and the left button.
    TestRemote phone(info->key, info->port);
    Frame f;
    f.session = 0x6A;
    f.tick = 1;
    std::uint16_t rseq = 1;
    for (const auto& p : {test::phoneInfoPacket(), commandPacket(14, kShift, 1),
                          commandPacket(14, kKeyA, 1), commandPacket(9, 0, 2)})
        f.events.push_back(Frame::Event{rseq++, PointerTotals{}, p});
    phone.send(f, 1);
    ASSERT_FALSE(recorder->untilPrefix("button 272 down", 10).empty())
        << agent.child().err() << testing::PrintToString(recorder->seen()) << agent.child().out();
    EXPECT_EQ(
        test::linesStarting(recorder->seen(), {"key 42", "key 30", "button 272"}),
        (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A", "button 272 down"}));

    agent.child().signal(GetParam().signal);
    // The keys come up where the recorder can see them. The button's release may come
    // while the seat has no pointer (between the agent's device and the guardian's), so a
    // new press shows it: KWin drops a press of a button (or key) it has down already.
    // The guardian's connection waits for KWin to look its entry up, which a busy machine
    // makes slow.
    const std::vector<std::string> ups = {"key 42 up", "key 30 up"};
    recorder->until(
        [&](const std::string&) {
            return test::linesStarting(recorder->seen(), ups).size() >= ups.size();
        },
        20);
    EXPECT_EQ(test::linesStarting(recorder->seen(), ups).size(), ups.size())
        << testing::PrintToString(recorder->seen());
    ASSERT_TRUE(agent.child().wait(10));
    ManualQueue queue;
    auto probe =
        KdeFakeInputSink::open(queue, CommandKey::control, Point{}, kwin->socketPath().c_str());
    ASSERT_TRUE(probe);
    // The recorder binds the seat's pointer again when a device appears, and sees our
    // motion once it has: a point of its own each time, until one shows.
    bool sees = false;
    for (int i = 0; i < 20 && !sees; ++i) {
        const Point at{300.0 + i, 300};
        probe->postMouse(EventType::mouseMoved, at, MouseButton::left, {}, 0);
        queue.runUntilIdle();
        probe->flush();
        const std::string where = std::to_string(300 + i) + ".00 300.00 Virtual-0";
        sees = !recorder
                    ->until(
                        [&](const std::string& l) {
                            return l == "motion " + where || l == "enter " + where;
                        },
                        0.25)
                    .empty();
    }
    ASSERT_TRUE(sees);
    probe->postMouse(EventType::leftMouseDown, Point{300, 300}, MouseButton::left, {}, 0);
    probe->postKey(kKeyA, KeyDirection::down, 0, std::nullopt, std::nullopt);
    queue.runUntilIdle();
    probe->flush();
    ASSERT_FALSE(recorder->untilPrefix("key 30 down", 5).empty());
    EXPECT_EQ(test::linesStarting(recorder->seen(), {"button 272 down", "key 30 down"}),
              (std::vector<std::string>{"key 30 down A A", "button 272 down", "button 272 down",
                                        "key 30 down a a"}));
}

INSTANTIATE_TEST_SUITE_P(Signal, AgentOnKwinEnding,
                         ::testing::Values(Ending{"Term", SIGTERM}, Ending{"Kill", SIGKILL}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nivlet
