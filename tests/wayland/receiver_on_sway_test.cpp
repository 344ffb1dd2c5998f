// The receiver's held keys and buttons through the wlroots sink into a real sway, read
// back by a fullscreen client: a remote that pauses, is paused, leaves or falls silent
// leaves nothing down, as on X11. The receiver runs on the manual clock; sway on its own,
// so reads wait for it (bounded).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/manual_queue.h"
#include "link/frame_encoder.h"
#include "link/receiver.h"
#include "platform/wayland/wlroots_sink.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"
#include "support/sway_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::SwayOutput;
using test::WaylandRecorder;

// Each test builds command packets, hands them to the receiver as frames of session 7, and folds
// the lines the client recorded into one set of codes that are down. SetUp starts sway first
// because the client and the sink both connect to it, then builds the receiver on the sink and
// sends an info packet before any command. The frame counters, the set and the read position live
// in the fixture, so each read carries on from the one before.
constexpr unsigned kKeyA = 30, kKeyCapsLock = 58, kKeyS = 31;

class ReceiverOnSway : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        sway = test::SwayRig::start({SwayOutput{0, 0, 1024, 768}}, 10, &why);
        ASSERT_TRUE(sway) << why;
        recorder = WaylandRecorder::start(sway->clientEnv(), 5, &why);
        ASSERT_TRUE(recorder) << why;
        sink = WlrootsSink::open(queue, CommandKey::control, sway->socketPath().c_str());
        ASSERT_TRUE(sink);
        queue.runUntilIdle();
        // The seat has a keyboard only once the sink's exists, and keys sent before the window has
        // focus would not reach it, so this wait comes after the sink is opened.
        ASSERT_FALSE(recorder->until([](const std::string& l) { return l == "focus"; }, 5).empty());
        live = Live::create(platform, defaults, queue);
        receiver =
            Receiver::create({live, queue, queue, *sink, displays, defaults}, {.openWiFi = false});
        queue.runUntilIdle();
        const std::string json =
            R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
        // The byte 6 goes ahead of the JSON text. The check for an active ID below stops a test
        // early if the receiver did not take the packet.
        Bytes info{6};
        info.insert(info.end(), json.begin(), json.end());
        frame({info});
        ASSERT_TRUE(ReceiverProbe(*receiver).activeID());
    }

    void TearDown() override {
        // The receiver works through a reference to the sink, so it has to go first.
        receiver.reset();
        sink.reset();
    }

    // Packets are numbered one by one and frames separately: SetUp's info is tick 1, packet 1, so
    // a frame of three sent next is tick 2 with packets 2, 3 and 4.
    void frame(std::vector<Bytes> packets = {}) {
        Frame f;
        f.session = 7;
        f.tick = tick++;
        for (auto& p : packets) f.events.push_back({rseq++, PointerTotals{}, std::move(p)});
        receiver->takeFrame(f, std::nullopt);
    }

    // What the client has down once the compositor has delivered what we sent: evdev key
    // codes, and buttons as 1000 + their code.
    std::set<unsigned> down(const std::function<bool(const std::set<unsigned>&)>& until,
                            double seconds = 3) {
        // The sink's queued output has to go out before the wait, or there would be nothing for
        // the client to report.
        queue.runUntilIdle();
        // The line passed in is ignored: the condition is asked of the whole set after update()
        // has folded in what is new.
        recorder->until(
            [&](const std::string&) {
                update();
                return until(held);
            },
            seconds);
        // Picks up what arrived even when the wait ran out, so a failed condition still returns
        // the real state.
        update();
        return held;
    }
    // The condition is never met, so this waits the full 0.2 s of real time and gives a release
    // still on its way time to show.
    std::set<unsigned> downNow() {
        return down([](const std::set<unsigned>&) { return false; }, 0.2);
    }
    bool nothingDown() {
        return down([](const std::set<unsigned>& h) { return h.empty(); }).empty();
    }

    void update() {
        const auto& seen = recorder->seen();
        for (; read < seen.size(); ++read) {
            const auto& l = seen[read];
            unsigned code = 0;
            char state[8] = {};
            // Adding 1000 happens only when the button pattern matched, and its nonzero result
            // keeps the condition true. "button 273 down" becomes 1273, while "key 30 down a a"
            // stays 30 and its remaining words are not read.
            if (std::sscanf(l.c_str(), "key %u %7s", &code, state) == 2 ||
                (std::sscanf(l.c_str(), "button %u %7s", &code, state) == 2 && (code += 1000))) {
                if (std::string(state) == "down")
                    held.insert(code);
                else
                    held.erase(code);
            }
            if (l == "unfocus")
                held.clear();  // a client takes keys it is left with as up
        }
    }

    ManualQueue queue;
    // Declared before the recorder and the sink, so sway is destroyed after both.
    std::unique_ptr<test::SwayRig> sway;
    std::unique_ptr<WaylandRecorder> recorder;
    std::unique_ptr<WlrootsSink> sink;
    FakeDisplaySource displaySource{{Rect{0, 0, 1024, 768}}};
    Displays displays{displaySource};
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::shared_ptr<Receiver> receiver;
    std::uint16_t tick = 1;
    std::uint16_t rseq = 1;
    std::set<unsigned> held;
    // Index of the first recorded line not yet folded into held. It must only grow, as a line read
    // twice would replay an old press.
    std::size_t read = 0;
};

TEST_F(ReceiverOnSway, NothingStaysDownWhenTheRemotePausesOrLeaves) {
    const struct {
        const char* name;
        std::function<void(ReceiverOnSway&)> act;
    } kCases[] = {
        {"pauses from its side", [](ReceiverOnSway& t) { t.frame({commandPacket(5, 1)}); }},
        {"is paused here", [](ReceiverOnSway& t) { t.receiver->pauseHere(true); }},
        {"leaves", [](ReceiverOnSway& t) { t.receiver->retireSession(7); }},
        {"releases everything", [](ReceiverOnSway& t) { t.receiver->releaseInputs(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's pause, whether it was set here or by the remote, before keys
        // are pressed again.
        receiver->pauseHere(false);
        frame({commandPacket(5, 0)});
        // The right button, Caps Lock and S (macOS 57 and 1) held.
        frame({commandPacket(9, 1, 1), commandPacket(14, 57, 1), commandPacket(14, 1, 1)});
        const auto before = down([](const std::set<unsigned>& h) { return h.size() >= 3; });
        // An exact match, so a code left over from the previous case would fail here too: 31, 58
        // and 1273.
        ASSERT_EQ(before, (std::set<unsigned>{kKeyS, kKeyCapsLock, 1000 + 273}));
        c.act(*this);
        EXPECT_TRUE(nothingDown()) << testing::PrintToString(held);
    }
}

TEST_F(ReceiverOnSway, AHeldKeyComesUpOnceTheRemoteFallsSilent) {
    frame({commandPacket(14, 0, 1)});  // A
    const double heard = queue.now();
    ASSERT_EQ(down([](const std::set<unsigned>& h) { return h.contains(kKeyA); }),
              std::set<unsigned>{kKeyA});
    // No frame is sent from here on. The manual clock moves in steps of 0.1 s, and the key must
    // still be down about 1.9 s after the last frame.
    while (queue.now() < heard + 1.9) {
        queue.advance(0.1);
        ASSERT_TRUE(downNow().contains(kKeyA)) << "released after " << queue.now() - heard << " s";
    }
    // Brings the silence to about 3.3 s, by which time the release must have been sent.
    queue.advance(1.4);
    EXPECT_TRUE(nothingDown());
}

}  // namespace
}  // namespace nivlet
