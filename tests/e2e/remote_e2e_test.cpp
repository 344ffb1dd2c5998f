// One process tree: a private bus with the BlueZ stand-in, Xvfb, `nivlet --headless`,
// and `nivlet-remote` playing the phone over Bluetooth writes or sealed Wi-Fi datagrams.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/manual_queue.h"
#include "support/bluez_stand_in.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::XRecorder;
using Json = nlohmann::json;

const std::string kNivlet = std::string(NIVLET_BINARY_DIR) + "/nivlet";
const std::string kRemote = std::string(NIVLET_BINARY_DIR) + "/nivlet-remote";
// agentSays() compares whole lines, so this has to match the agent's output to the last character.
constexpr char kAdvertising[] = "Advertising. Open Nivlet on your iPhone or Apple Watch.";

struct TempFolder {
    TempFolder() {
        // mkdtemp writes the final name into its argument, so this must be a writable array. The
        // result points into it and is copied to the string before the array goes away.
        char pattern[] = "/tmp/nivlet-e2e-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error code form does not throw on a file system error, which matters inside a
        // destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The whole tree but the remote; the stand-in is pumped on this thread while anything waits.
class RemoteEndToEnd : public ::testing::Test {
  protected:
    RemoteEndToEnd() : standIn(queue) {}

    // Starts Xvfb, the recording client and the agent, and waits until it advertises.
    bool startAgent(const std::string& screen = "1280x720x24") {
        // A false result has two meanings. With skipWhy set, this machine cannot provide a display
        // and the test is skipped; with skipWhy empty, the agent itself failed.
        std::string why;
        xvfb = test::Xvfb::start(screen, 10, &why);
        if (!xvfb) {
            skipWhy = "Xvfb cannot start here: " + why;
            return false;
        }
        // Connected before the agent starts, so that no input the agent makes can come too early
        // to be recorded.
        recorder = XRecorder::open(xvfb->display(), &why);
        if (!recorder) {
            skipWhy = "no X client: " + why;
            return false;
        }
        // The private config folder keeps the agent away from the user's settings, and DISPLAY
        // sends its input to the test's own X server.
        agent = ChildProcess::start({kNivlet, "--headless"}, {{"XDG_CONFIG_HOME", config.path},
                                                              {"DISPLAY", xvfb->display()}});
        if (!agent)
            return false;
        return agentSays(kAdvertising);
    }

    // Pumps the stand-in until the agent prints |line| (earlier lines are kept).
    bool agentSays(const std::string& line, double seconds = 20) {
        return pumpUntil(
            [&] {
                while (auto l = agent->readLine(0.002)) {
                    agentLines.push_back(*l);
                }
                return std::find(agentLines.begin(), agentLines.end(), line) != agentLines.end();
            },
            seconds);
    }

    bool pumpUntil(const std::function<bool()>& done, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            queue.runUntilIdle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            queue.waitForReadable(0.005);
        }
    }

    // Runs nivlet-remote to its end with the stand-in pumped; |onLine| sees each log line
    // as it comes. Its exit status, or -1.
    int runRemote(std::vector<std::string> args,
                  const std::function<void(const Json&)>& onLine = {}) {
        std::vector<std::string> argv{kRemote};
        argv.insert(argv.end(), args.begin(), args.end());
        auto remote = ChildProcess::start(argv);
        if (!remote)
            return -1;
        std::optional<int> status;
        pumpUntil(
            [&] {
                while (auto l = remote->readLine(0.002)) {
                    // With exceptions turned off, a line that is not JSON becomes a discarded
                    // value. It is logged all the same, so readers of the log have to test
                    // is_discarded() first.
                    auto j = Json::parse(*l, nullptr, false);
                    log.push_back(j);
                    if (onLine && !j.is_discarded())
                        onLine(j);
                }
                status = remote->wait(0);
                return status.has_value();
            },
            60);
        // No status after 60 seconds counts as a failure. Otherwise the lines still in the pipe
        // are added to the log below, without going through onLine.
        if (!status)
            return -1;
        while (auto l = remote->readLine(0.01)) log.push_back(Json::parse(*l, nullptr, false));
        remoteErr = remote->err();
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> out;
        for (const auto& j : log) {
            if (!j.is_discarded() && j.value("event", "") == name)
                out.push_back(j);
        }
        return out;
    }

    // Waits, with the stand-in pumped, until the X pointer is at |x|, |y|.
    bool pointerReaches(int x, int y) {
        return pumpUntil([&] { return recorder->pointer() == std::make_pair(x, y); }, 10);
    }

    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn standIn;
    TempFolder config;
    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<XRecorder> recorder;
    std::unique_ptr<ChildProcess> agent;
    std::vector<std::string> agentLines;
    std::vector<Json> log;
    std::string remoteErr;
    std::string skipWhy;
};

// A macro and not a function, because GTEST_SKIP and FAIL return from the function they stand in,
// and that has to be the test itself.
#define START_AGENT_OR_SKIP()                        \
    do {                                             \
        if (!startAgent()) {                         \
            if (!skipWhy.empty())                    \
                GTEST_SKIP() << skipWhy;             \
            FAIL() << "the agent did not advertise"; \
        }                                            \
    } while (0)

TEST_F(RemoteEndToEnd, OverWiFiTheRemoteMovesThePointerAndTypes) {
    START_AGENT_OR_SKIP();
    // Positions are checked relative to where the pointer started, so the test does not depend on
    // where the X server puts it.
    const auto [x0, y0] = recorder->pointer();
    const int status = runRemote({"--via", "wifi", "--host", "127.0.0.1", "--adapter", "hci1",
                                  "move", "100", "40", "type", "hello"});
    EXPECT_EQ(status, 0) << remoteErr;
    ASSERT_EQ(events("host-info").size(), 1u);
    EXPECT_NE(events("host-info")[0]["port"], 0);
    EXPECT_FALSE(events("send").empty());
    EXPECT_FALSE(events("ack").empty());
    EXPECT_TRUE(pointerReaches(x0 + 100, y0 + 40));
    // Typed text becomes visible only as the recorder's events are pumped, so this goes on inside
    // the condition. The remote may exit before the last key arrives.
    EXPECT_TRUE(pumpUntil(
        [&] {
            recorder->pump();
            return recorder->typed() == "hello";
        },
        10))
        << recorder->typed();
    // Nothing in the log gives the key away.
    for (const auto& j : log) EXPECT_FALSE(j.contains("key")) << j.dump();
}

TEST_F(RemoteEndToEnd, OverBluetoothWritesTheRemoteMovesThePointerAndTypes) {
    START_AGENT_OR_SKIP();
    const auto [x0, y0] = recorder->pointer();
    // The remote stays a moment: leaving drops motion still on its way.
    const int status = runRemote(
        {"--via", "ble", "--adapter", "hci1", "move", "-60", "30", "type", "bt ok", "wait", "0.5"});
    EXPECT_EQ(status, 0) << remoteErr;
    // Datagrams are logged as "send" and Bluetooth writes as "write", so an empty list shows that
    // nothing went out over Wi-Fi.
    EXPECT_TRUE(events("send").empty());
    ASSERT_FALSE(events("write").empty());
    for (const auto& w : events("write")) EXPECT_EQ(w["code"], 0) << w.dump();
    EXPECT_TRUE(pointerReaches(x0 - 60, y0 + 30));
    EXPECT_TRUE(pumpUntil(
        [&] {
            recorder->pump();
            return recorder->typed() == "bt ok";
        },
        10))
        << recorder->typed();
}

TEST_F(RemoteEndToEnd, AWaitingRemoteKeepsItsKeyDownLikeAPhone) {
    START_AGENT_OR_SKIP();
    // Longer than the 2 s after which a silent remote's keys are let go of; the key is
    // looked at when the mark is logged, a second before it comes up.
    constexpr double kWait = 3.5;
    constexpr unsigned kShiftL = 50;
    bool heldAfterWait = false;
    // Here 56 is the macOS code for the left Shift key, while the X server knows the same key as
    // 50.
    const int status =
        runRemote({"--via", "wifi", "--host", "127.0.0.1", "--adapter", "hci1", "key-down", "56",
                   "wait", std::to_string(kWait), "mark", "waited", "wait", "1", "key-up", "56"},
                  [&](const Json& j) {
                      if (j.value("event", "") == "mark") {
                          const auto keys = recorder->keymap();
                          // The keymap holds one bit per key code. For 50 that is byte 50 / 8 = 6
                          // and bit 50 % 8 = 2.
                          heldAfterWait = keys[kShiftL / 8] & (1 << (kShiftL % 8));
                      }
                  });
    EXPECT_EQ(status, 0) << remoteErr;
    EXPECT_TRUE(heldAfterWait);
    // A frame with a new tick about every half second, the same totals in each.
    std::vector<int> ticks;
    double first = -1, last = -1;
    bool waiting = false;
    // Counts only frames sent during the first wait: each command event turns counting on or off,
    // and the mark that follows the wait ends the scan.
    for (const auto& j : log) {
        if (j.is_discarded())
            continue;
        const std::string event = j.value("event", "");
        if (event == "mark")
            break;
        if (event == "command")
            waiting = j.value("name", "") == "wait";
        if (waiting && event == "send") {
            ticks.push_back(j.value("tick", 0));
            if (first < 0)
                first = j.value("t", 0.0);
            last = j.value("t", 0.0);
        }
    }
    // One frame every half second makes about 7 in 3.5 seconds, so 6 to 8 leaves room for one
    // either way.
    ASSERT_GE(ticks.size(), 6u);
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    // Sorted and without equal neighbours together mean strictly rising: no tick is sent twice.
    EXPECT_EQ(std::adjacent_find(ticks.begin(), ticks.end()), ticks.end());
    EXPECT_LE(ticks.size(), 8u);
    // Six frames half a second apart span 2.5 seconds. Asking for 2 tolerates some jitter but
    // rules out a burst of frames at one moment.
    EXPECT_GE(last - first, 2.0);
}

TEST_F(RemoteEndToEnd, PoweringTheAdapterOffKeepsTheWiFiRemoteActive) {
    START_AGENT_OR_SKIP();
    const auto [x0, y0] = recorder->pointer();
    bool poweredOff = false;
    const int status =
        runRemote({"--via", "wifi", "--host", "127.0.0.1", "--adapter", "hci1", "move", "20", "0",
                   "mark", "off", "wait", "1", "move", "30", "0", "type", "still"},
                  [&](const Json& j) {
                      // Power goes off between the two moves, while the remote is still running.
                      // The flag limits this to the first mark and later proves that it happened.
                      if (j.value("event", "") == "mark" && !poweredOff) {
                          standIn.setPowered(false);
                          poweredOff = true;
                      }
                  });
    EXPECT_TRUE(poweredOff);
    EXPECT_EQ(status, 0) << remoteErr;
    EXPECT_TRUE(agentSays("Bluetooth not ready (state 4). Turn it on / allow access."));
    // 20 before the power went off and 30 after it: reaching 50 shows that the second move arrived
    // and the first was not lost.
    EXPECT_TRUE(pointerReaches(x0 + 50, y0));
    EXPECT_TRUE(pumpUntil(
        [&] {
            recorder->pump();
            return recorder->typed() == "still";
        },
        10))
        << recorder->typed();
}

TEST_F(RemoteEndToEnd, ACentralThatDisconnectsLeavesNoHeldKeyBehind) {
    START_AGENT_OR_SKIP();
    // macOS key code 0 is the key in the "A" position.
    const int status = runRemote({"--via", "ble", "--adapter", "hci2", "key-down", "0", "mark",
                                  "held", "wait", "0.3", "disconnect"});
    EXPECT_EQ(status, 0) << remoteErr;
    // The recorder keeps its events, so the press is found even if the key has already come up
    // again by now.
    ASSERT_TRUE(pumpUntil(
        [&] {
            recorder->pump();
            return !recorder->only(XRecorder::Event::Kind::keyPress).empty();
        },
        10));
    // Gone with the link: the key comes up and stays up.
    EXPECT_TRUE(pumpUntil(
        [&] {
            // The whole keymap has to be zero, so no key at all may be left down, not just the one
            // that was pressed.
            recorder->pump();
            const auto keys = recorder->keymap();
            return std::all_of(keys.begin(), keys.end(), [](char c) { return c == 0; });
        },
        10));
    EXPECT_FALSE(recorder->only(XRecorder::Event::Kind::keyRelease).empty());
}

TEST(NivletRemote, WrongArgumentsGiveOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> kCases = {
        {"--via", "carrier-pigeon"},
        {"--rate", "0"},
        {"move", "1"},
        {"jump"},
        {"--port", "80"},
        {"--timeout"},
    };
    for (const auto& args : kCases) {
        std::vector<std::string> argv{kRemote};
        argv.insert(argv.end(), args.begin(), args.end());
        auto remote = ChildProcess::start(argv);
        ASSERT_TRUE(remote);
        const auto status = remote->wait(10);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << args[0];
        // Exactly one line break on the error stream means one message and no usage text after it;
        // standard output has to stay empty for programs that read the log.
        EXPECT_EQ(std::count(remote->err().begin(), remote->err().end(), '\n'), 1) << remote->err();
        EXPECT_EQ(remote->out(), "");
    }
}

}  // namespace
}  // namespace nivlet
