// The headless agent's uinput device on a real kernel: a remote on Wi-Fi (sealed
// datagrams over loopback) moves, clicks, scrolls, taps and holds keys and types text,
// and the evdev node of the agent's device shows exactly what a compositor would read.
#include <gtest/gtest.h>

#ifndef NIVLET_VM_HAVE_UINPUT

// Without the uinput backend this lone skipped test stands in for the suite. Otherwise each test
// gets a fixture that builds the agent, finds its evdev node and connects a fake remote over
// loopback, in that order, since the remote needs the receiver's key and port. Tests send command
// packets in acknowledged frames, then drain the node and compare the events or the kernel's held
// keys. Frames share running totals and counters, so a test must send them through the fixture.
TEST(UinputAgent, OnTheKernel) {
    GTEST_SKIP() << "no uinput backend in this build (src/platform/uinput)";
}

#else

#include <linux/input.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/agent/headless_agent.h"
#include "app/agent/input_backend.h"
#include "base/asio_main_queue.h"
#include "base/defaults.h"
#include "evdev_node.h"
#include "link/frame_encoder.h"
#include "platform/uinput/uinput_sink.h"
#include "support/test_remote.h"

namespace nivlet::vm {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a task on the receiver's own queue and hands its result back to the test thread. The posted
// lambda refers to the local job, so this function must not return before the job has run. A wait
// over 10 s only records a failure; get() still blocks until the result is there, and it rethrows
// what the task threw.
template <class F>
auto onReceiverQueue(Receiver& receiver, F task) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto answer = job.get_future();
    receiver.queue().post([&job] { job(); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
}

// The machine's own choice when it picks uinput (no X display here), else the same
// backend made by hand.
InputBackend uinputBackend() {
    InputBackend backend = chooseInputBackend(nullptr);
    if (backend.kind == InputBackend::Kind::uinput)
        return backend;
    // From here each part of the chosen backend is replaced by hand, so a machine that would pick
    // another backend still exercises uinput. The device is not made here but when makeSink is
    // called with a queue.
    backend.kind = InputBackend::Kind::uinput;
    backend.displays = std::make_unique<FixedDisplaySource>();
    backend.trusted = [] { return true; };
    backend.makeSink = [](WorkQueue& queue) -> std::unique_ptr<EventSink> {
        return UinputSink::create(queue, CommandKey::control, Point{960, 540});
    };
    return backend;
}

// A text packet is the byte 11 followed by the raw UTF-8, with no length or terminator. The braces
// make 11 the first byte rather than a size.
Bytes textPacket(const std::string& utf8) {
    Bytes p{11};
    p.insert(p.end(), utf8.begin(), utf8.end());
    return p;
}

// Adds up the values of one code, because a single move or scroll may reach the node split over
// several events. Only the total is then fixed, not the number of events.
std::int64_t sum(const std::vector<InputEvent>& events, int type, int code) {
    std::int64_t total = 0;
    for (const InputEvent& e : events) {
        if (e.type == type && e.code == code)
            total += e.value;
    }
    return total;
}

// Compares type, code and value together, so a press, a repeat and a release of one key are
// counted apart.
int count(const std::vector<InputEvent>& events, InputEvent wanted) {
    return int(std::count(events.begin(), events.end(), wanted));
}

// Reads typed characters back from key events, as a US layout would turn them out.
std::string typedOnUsLayout(const std::vector<InputEvent>& events) {
    // Built once, as pairs of plain and shifted characters. Evdev numbers keys by their place on
    // the keyboard, so each letter row is a run of codes: KEY_Q + 1 is W, not R. Subtracting 32
    // turns an ASCII small letter into its capital, as 'q' (113) into 'Q' (81).
    static const std::map<int, std::pair<char, char> > kKeys = [] {
        std::map<int, std::pair<char, char> > m;
        const char* letters = "qwertyuiop";
        for (int i = 0; i < 10; ++i) m[KEY_Q + i] = {letters[i], char(letters[i] - 32)};
        letters = "asdfghjkl";
        for (int i = 0; i < 9; ++i) m[KEY_A + i] = {letters[i], char(letters[i] - 32)};
        letters = "zxcvbnm";
        for (int i = 0; i < 7; ++i) m[KEY_Z + i] = {letters[i], char(letters[i] - 32)};
        const char* digits = "1234567890";
        const char* shifted = "!@#$%^&*()";
        // The digit row runs from KEY_1 to KEY_9 and then KEY_0, which is why the string ends in
        // 0. With Shift held, KEY_1 gives '!'.
        for (int i = 0; i < 10; ++i) m[KEY_1 + i] = {digits[i], shifted[i]};
        m[KEY_COMMA] = {',', '<'};
        m[KEY_DOT] = {'.', '>'};
        m[KEY_SPACE] = {' ', ' '};
        m[KEY_ENTER] = {'\n', '\n'};
        return m;
    }();
    std::string out;
    bool shift = false;
    for (const InputEvent& e : events) {
        if (e.type != EV_KEY)
            continue;
        // Shift changes the state for the keys that follow and types nothing itself, so the result
        // depends on the order of the events.
        if (e.code == KEY_LEFTSHIFT || e.code == KEY_RIGHTSHIFT) {
            shift = e.value != 0;
        } else if (e.value == 1) {
            // Only a value of 1, a press, types a character; releases (0) and repeats (2) do not.
            // A key outside the table becomes '?', so an unexpected press shows up in the
            // comparison instead of vanishing.
            auto it = kKeys.find(e.code);
            out += it == kKeys.end() ? '?' : (shift ? it->second.second : it->second.first);
        }
    }
    return out;
}

// The agent with its real queues and device, and a phone on Wi-Fi that has described
// itself (so it is the active remote).
class UinputAgent : public testing::Test {
  protected:
    void SetUp() override {
        agent_ = std::make_unique<HeadlessAgent>(main_, defaults_, uinputBackend(),
                                                 HeadlessAgent::Options{AimTuning{}, 0});
        Receiver& receiver = agent_->receiver();
        // The port is read on the receiver's queue, not from this thread. The ASSERTs in this
        // method keep the test body from running without a port or a node.
        const std::uint16_t port = onReceiverQueue(receiver, [&] { return receiver.port(); });
        ASSERT_NE(port, 0);
        node_ = EvdevNode::openNamed(UinputSink::kDeviceName);
        ASSERT_TRUE(node_) << "the agent made no uinput device";
        remote_ = std::make_unique<TestRemote>(receiver.key(), port);

        const std::string info = R"({"model":"iPhone15,2","os":"iOS 17.5","name":"Test phone",)"
                                 R"("battery":80,"charging":false})";
        // The describing packet is the byte 6 followed by the JSON text.
        Bytes describe{6};
        describe.insert(describe.end(), info.begin(), info.end());
        send({describe});
        node_->drain(200ms);
    }

    // Drops the agent while the node and the remote still exist. If it was never made, the reset
    // does nothing.
    void TearDown() override { agent_.reset(); }

    // One frame with the running totals and |packets| as its events; waits for its ack.
    void send(const std::vector<Bytes>& packets) {
        Frame f;
        f.session = 0x5EED;
        f.tick = ++tick_;
        f.wantAck = true;
        f.pointer = totals_;
        // Each event gets its own number, counted across frames: three packets in one frame take
        // three successive values. The totals go into every frame, so a frame without packets
        // still carries motion and a click frame repeats them unchanged.
        for (const Bytes& p : packets) f.events.push_back(Frame::Event{++rseq_, totals_, p});
        remote_->send(f, ++sequence_);
        const auto reply = remote_->receiveWithin(10);
        // A fatal assertion here ends only this helper; the calling test goes on to its next
        // checks.
        ASSERT_TRUE(reply) << "no acknowledgement";
    }

    void moveBy(int dxPoints, int dyPoints) {
        // The totals count quarter points and only accumulate: moving by 100 adds 400 to moveX,
        // which the device shows as 100 on REL_X.
        totals_.moveX += 4 * dxPoints;
        totals_.moveY += 4 * dyPoints;
        send({});
    }

    // Mouse buttons are EV_KEY events too, so they stay in the result, while moves and SYN_REPORTs
    // drop out.
    std::vector<InputEvent> keysOnly(const std::vector<InputEvent>& events) {
        return only(events, EV_KEY);
    }

    // Waits until the kernel shows exactly |keys| held, reading what comes meanwhile.
    std::vector<int> keysBecome(const std::vector<int>& keys, std::chrono::seconds wait) {
        // The order of the keys counts in this comparison. Events read while waiting are thrown
        // away, so a test that needs them must drain by itself. The deadline is checked between
        // drains, so the last one can run past it.
        const auto deadline = Clock::now() + wait;
        while (node_->keysDown() != keys && Clock::now() < deadline) node_->drain(50ms, 1s);
        return node_->keysDown();
    }

    AsioMainQueue main_;
    MemoryDefaults defaults_;
    std::unique_ptr<HeadlessAgent> agent_;
    std::optional<EvdevNode> node_;
    std::unique_ptr<TestRemote> remote_;
    PointerTotals totals_{};
    std::uint16_t tick_ = 0;
    std::uint16_t rseq_ = 0;
    std::uint32_t sequence_ = 0;
};

// The kernel drops events whose code the device did not declare, so a code missing here would make
// the matching input vanish silently.
TEST_F(UinputAgent, DeviceIsAPointerAndAKeyboard) {
    EXPECT_EQ(node_->id().bustype, BUS_VIRTUAL);
    EXPECT_FALSE(node_->hasEvent(EV_REP)) << "the reader repeats held keys itself";
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        EXPECT_TRUE(node_->hasCode(EV_REL, code)) << "rel " << code;
    }
    for (int code : {BTN_LEFT, BTN_RIGHT, KEY_A, KEY_ENTER, KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFT,
                     KEY_VOLUMEUP, KEY_PLAYPAUSE}) {
        EXPECT_TRUE(node_->hasCode(EV_KEY, code)) << "key " << code;
    }
}

TEST_F(UinputAgent, MotionArrivesAsRelativeMovesOfTheWholeDistance) {
    moveBy(100, -60);
    const auto events = node_->drain(400ms);
    EXPECT_EQ(sum(events, EV_REL, REL_X), 100) << describe(events);
    EXPECT_EQ(sum(events, EV_REL, REL_Y), -60) << describe(events);
    // Readers treat the events up to a SYN_REPORT as one update, so motion without one would not
    // count as complete.
    EXPECT_GT(count(events, {EV_SYN, SYN_REPORT, 0}), 0);
    EXPECT_TRUE(keysOnly(events).empty());
}

TEST_F(UinputAgent, ClicksPressAndReleaseTheirButton) {
    send({commandPacket(1, 0, 0)});
    // One command yields both press and release. Draining before the next command keeps the two
    // buttons' events in separate lists.
    auto left = keysOnly(node_->drain());
    EXPECT_EQ(left, (std::vector<InputEvent>{{EV_KEY, BTN_LEFT, 1}, {EV_KEY, BTN_LEFT, 0}}));
    send({commandPacket(2, 0, 0)});
    auto right = keysOnly(node_->drain());
    EXPECT_EQ(right, (std::vector<InputEvent>{{EV_KEY, BTN_RIGHT, 1}, {EV_KEY, BTN_RIGHT, 0}}));
    EXPECT_TRUE(node_->keysDown().empty());
}

TEST_F(UinputAgent, ScrollingIsHighResolutionWithWholeNotchesOnTheLegacyWheel) {
    // A notch (120 units) is 50 scroll pixels.
    const std::int16_t notch = std::int16_t(UinputEvents::kPixelsPerNotch);
    send({commandPacket(3, notch, 0)});
    auto up = node_->drain(400ms);
    EXPECT_EQ(sum(up, EV_REL, REL_WHEEL_HI_RES), 120) << describe(up);
    EXPECT_EQ(sum(up, EV_REL, REL_WHEEL), 1);
    EXPECT_EQ(sum(up, EV_REL, REL_HWHEEL_HI_RES), 0);

    // Half a notch backwards twice: units at once, the legacy notch once they make one.
    send({commandPacket(3, std::uint16_t(-notch / 2), 0)});
    auto half = node_->drain(400ms);
    EXPECT_EQ(sum(half, EV_REL, REL_WHEEL_HI_RES), -60) << describe(half);
    EXPECT_EQ(sum(half, EV_REL, REL_WHEEL), 0);
    // The cast carries a negative amount in an unsigned field: -25 pixels travels as 65511. This
    // second half completes the notch, -60 and -60 making -120 units, so the legacy wheel now
    // steps by -1.
    send({commandPacket(3, std::uint16_t(-notch / 2), 0)});
    auto rest = node_->drain(400ms);
    EXPECT_EQ(sum(rest, EV_REL, REL_WHEEL_HI_RES), -60);
    EXPECT_EQ(sum(rest, EV_REL, REL_WHEEL), -1);

    // Positive horizontal scrolls left.
    send({commandPacket(3, 0, notch)});
    auto side = node_->drain(400ms);
    // The sign flips on the way, because a positive REL_HWHEEL means right.
    EXPECT_EQ(sum(side, EV_REL, REL_HWHEEL_HI_RES), -120) << describe(side);
    EXPECT_EQ(sum(side, EV_REL, REL_HWHEEL), -1);
    EXPECT_EQ(sum(side, EV_REL, REL_WHEEL_HI_RES), 0);
}

TEST_F(UinputAgent, KeyTapsWithModifiers) {
    const struct {
        const char* name;
        std::uint16_t macKey;
        // In these cases 0x01 is Command and 0x02 is Shift. The wanted lists fix the order as
        // well: the modifier goes down before the key and comes up after it.
        std::uint8_t modifiers;
        std::vector<InputEvent> want;
    } kCases[] = {
        {"a", 0, 0, {{EV_KEY, KEY_A, 1}, {EV_KEY, KEY_A, 0}}},
        {"shift a",
         0,
         0x02,
         {{EV_KEY, KEY_LEFTSHIFT, 1},
          {EV_KEY, KEY_A, 1},
          {EV_KEY, KEY_A, 0},
          {EV_KEY, KEY_LEFTSHIFT, 0}}},
        // Command acts as Control by default, so that ⌘C copies.
        {"command c",
         8,
         0x01,
         {{EV_KEY, KEY_LEFTCTRL, 1},
          {EV_KEY, KEY_C, 1},
          {EV_KEY, KEY_C, 0},
          {EV_KEY, KEY_LEFTCTRL, 0}}},
        {"return", 36, 0, {{EV_KEY, KEY_ENTER, 1}, {EV_KEY, KEY_ENTER, 0}}},
        {"left arrow", 123, 0, {{EV_KEY, KEY_LEFT, 1}, {EV_KEY, KEY_LEFT, 0}}},
    };
    for (const auto& c : kCases) {
        send({commandPacket(10, c.macKey, c.modifiers)});
        const auto events = keysOnly(node_->drain());
        EXPECT_EQ(events, c.want) << c.name << ": " << describe(events);
        EXPECT_TRUE(node_->keysDown().empty()) << c.name;
    }
}

TEST_F(UinputAgent, HeldKeyIsPressedOnceAndNotRepeatedTwice) {
    // Command 14 holds a key: a last argument of 1 presses it and 0 releases it.
    send({commandPacket(14, 0, 1)});
    // Past the repeat delay (0.5 s) and many repeat intervals.
    const auto held = node_->drain(1200ms, 1200ms);
    EXPECT_EQ(node_->keysDown(), std::vector<int>{KEY_A});
    send({commandPacket(14, 0, 0)});
    // Joins what came during the hold and after the release, so the counts below cover the key's
    // whole life.
    auto events = held;
    const auto after = node_->drain();
    events.insert(events.end(), after.begin(), after.end());

    // Whoever reads the device repeats held keys itself; another repeat from us would
    // make each key come twice as fast.
    EXPECT_EQ(count(events, {EV_KEY, KEY_A, 1}), 1) << describe(events);
    // The value 2 is how evdev marks an autorepeat.
    EXPECT_EQ(count(events, {EV_KEY, KEY_A, 2}), 0) << describe(events);
    EXPECT_EQ(count(events, {EV_KEY, KEY_A, 0}), 1);
    EXPECT_TRUE(node_->keysDown().empty());
}

TEST_F(UinputAgent, TypedTextComesOutOnTheKeysOfItsCharacters) {
    send({textPacket("Hello, World! 42\n")});
    const auto events = node_->drain(500ms);
    // The text needs Shift for 'H', 'W' and '!' but not for their neighbours, so a Shift pressed
    // late or released late would change the result.
    EXPECT_EQ(typedOnUsLayout(events), "Hello, World! 42\n") << describe(events);
    EXPECT_TRUE(node_->keysDown().empty());
}

TEST_F(UinputAgent, NothingStaysDownAfterTheRemoteGoesAway) {
    send({commandPacket(14, 56, 1), commandPacket(14, 0, 1),
          commandPacket(9, 0, 1)});  // Shift, A, left button
    EXPECT_EQ(keysBecome({KEY_A, KEY_LEFTSHIFT, BTN_LEFT}, 3s),
              (std::vector<int>{KEY_A, KEY_LEFTSHIFT, BTN_LEFT}));

    // The phone falls silent: its keys go after 2 s, and its session (with the held
    // button) after 10 s.
    const auto silent = Clock::now();
    std::vector<InputEvent> events;
    // Drains by hand instead of calling keysBecome, since the order of the releases is checked
    // below. The loop ends once the held set is no longer three keys, or after 5 s.
    while (node_->keysDown().size() == 3 && Clock::now() - silent < 5s) {
        auto more = node_->drain(100ms, 1s);
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(node_->keysDown(), std::vector<int>{BTN_LEFT}) << "keys after 2 s of silence";
    // The kernel's key state can be ahead of what has been read, so this collects releases still
    // waiting in the node.
    auto more = node_->drain(100ms);
    events.insert(events.end(), more.begin(), more.end());
    const auto keys = keysOnly(events);
    EXPECT_EQ(keys, (std::vector<InputEvent>{{EV_KEY, KEY_A, 0}, {EV_KEY, KEY_LEFTSHIFT, 0}}))
        << "the key first, then its modifier: " << describe(keys);

    EXPECT_EQ(keysBecome({}, 14s), std::vector<int>{}) << "the button after 10 s of silence";
}

}  // namespace
}  // namespace nivlet::vm

#endif
