// Whatever ends the real agent, nothing a remote held stays down on the X server: the stop
// signals end it in order, and the guardian lets go for it when it dies without a word
// (SIGKILL). Either way the guardian goes too.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/frame_encoder.h"
#include "robust/agent_process.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::AgentFolders;
using test::AgentProcess;
using test::XRecorder;
namespace fs = std::filesystem;

constexpr std::uint16_t kShift = 56;
constexpr std::uint16_t kKeyA = 0;
constexpr unsigned kShiftL = 50;
constexpr unsigned kA = 38;

bool isDown(const std::array<char, 32>& keys, unsigned code) {
    return keys[code / 8] & (1 << (code % 8));
}

int keysDown(XRecorder& recorder) {
    int n = 0;
    for (unsigned code = 8; code < 256; ++code) n += isDown(recorder.keymap(), code);
    return n;
}

// The process's state letter from /proc (absent once it is gone).
std::optional<char> stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return std::nullopt;
    return text[close + 2];
}

// The guardian: the agent's child named "nivlet-guard".
std::optional<pid_t> guardianOf(pid_t agent) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size())
            continue;
        const std::string comm = text.substr(open + 1, close - open - 1);
        const pid_t parent = std::atoi(text.c_str() + close + 4);
        if (comm == "nivlet-guard" && parent == agent)
            return std::stoi(name);
    }
    return std::nullopt;
}

// Gone, or a zombie nobody has reaped yet: it does nothing any more.
bool gone(pid_t pid) {
    const auto state = stateOf(pid);
    return !state || *state == 'Z' || *state == 'X';
}

// Polls |done| every few milliseconds for at most |seconds| of real time.
bool within(double seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Ending {
    const char* name;
    int signal;
    bool orderly;  // ends through the main loop, exit status 0
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

const Ending kEndings[] = {
    {"Term", SIGTERM, true}, {"Interrupt", SIGINT, true}, {"HangUp", SIGHUP, true},
    {"Quit", SIGQUIT, true}, {"Kill", SIGKILL, false},
};

class AgentEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(AgentEnding, LeavesNothingDownAndNoGuardianBehind) {
    const Ending& ending = GetParam();
    NIVLET_START_XVFB(xvfb, "1280x720x24");
    std::string why;
    auto recorder = XRecorder::open(xvfb->display(), &why);
    ASSERT_TRUE(recorder) << why;
    AgentFolders folders;
    AgentProcess agent;
    ASSERT_TRUE(agent.start(folders, xvfb->display()));
    const auto info = agent.hostInfo();
    ASSERT_TRUE(info) << agent.child().out() << agent.child().err();
    const pid_t pid = agent.child().pid();
    // The guardian takes its name once it runs, which a loaded machine may not have let
    // it do yet.
    std::optional<pid_t> guardian;
    ASSERT_TRUE(within(5, [&] { return (guardian = guardianOf(pid)).has_value(); }));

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
    ASSERT_TRUE(within(10, [&] {
        const auto keys = recorder->keymap();
        return isDown(keys, kShiftL) && isDown(keys, kA) && (recorder->buttons() & Button1Mask);
    }));

    agent.child().signal(ending.signal);
    if (ending.orderly) {
        const auto status = agent.child().wait(20);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        // The agent let go itself and waited for its guardian.
        EXPECT_EQ(keysDown(*recorder), 0);
        EXPECT_EQ(recorder->buttons(), 0u);
        EXPECT_TRUE(gone(*guardian));
    } else {
        EXPECT_TRUE(within(1, [&] { return keysDown(*recorder) == 0 && recorder->buttons() == 0; }))
            << keysDown(*recorder) << " keys, buttons " << recorder->buttons();
        EXPECT_TRUE(within(1, [&] { return gone(*guardian); }));
        agent.child().wait(5);
    }
}

INSTANTIATE_TEST_SUITE_P(Signal, AgentEnding, ::testing::ValuesIn(kEndings),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace nivlet
