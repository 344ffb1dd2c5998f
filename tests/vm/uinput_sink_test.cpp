// The uinput sink against the real kernel: the device it declares and what comes out of
// its event node.
#include <linux/input.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/manual_queue.h"
#include "evdev_node.h"
#include "platform/uinput/uinput_sink.h"

namespace nivlet::vm {
namespace {

// Closes a packet; readers treat the events before it as one change.
constexpr InputEvent kSyn{EV_SYN, SYN_REPORT, 0};

// Drives the sink directly, with no agent or network, on a queue that the test runs by hand.
class UinputSinkOnKernel : public testing::Test {
  protected:
    void SetUp() override {
        // The pointer is taken to start at (960, 540); the moves expected below are measured from
        // there.
        sink = UinputSink::create(queue, CommandKey::control, {960, 540});
        ASSERT_TRUE(sink) << "the device was not created";
        node = EvdevNode::openNamed(UinputSink::kDeviceName);
        ASSERT_TRUE(node) << "no event node for " << UinputSink::kDeviceName;
    }

    std::vector<InputEvent> batch() {
        // Work the sink has put on the queue must run before the node is read, or its events would
        // be missing.
        queue.runUntilIdle();
        return node->drain();
    }

    // Declared before the sink, which is created on it, so the queue is destroyed last.
    ManualQueue queue;
    std::unique_ptr<UinputSink> sink;
    std::optional<EvdevNode> node;
};

TEST_F(UinputSinkOnKernel, DeclaresKeyboardPointerAndWheels) {
    EXPECT_EQ(node->id().bustype, BUS_VIRTUAL);
    for (int code : {KEY_A, KEY_LEFTCTRL, KEY_LEFTMETA, KEY_F20, KEY_KPEQUAL, KEY_YEN, KEY_RO,
                     KEY_102ND, KEY_VOLUMEUP, KEY_PLAYPAUSE, KEY_PREVIOUSSONG, BTN_LEFT, BTN_RIGHT})
        EXPECT_TRUE(node->hasCode(EV_KEY, code)) << code;
    for (int code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        EXPECT_TRUE(node->hasCode(EV_REL, code)) << code;
    EXPECT_FALSE(node->hasEvent(EV_ABS));
    EXPECT_FALSE(node->hasEvent(EV_REP));  // whoever reads the keys repeats them
}

TEST_F(UinputSinkOnKernel, PointerButtonsAndScroll) {
    // Positions are absolute but the device is relative: from (960, 540) to (970, 530) is +10 and
    // -10. The move gets its own packet before the press, so the click lands at the new place. The
    // release is at the same point and adds no motion.
    sink->postMouse(EventType::leftMouseDown, {970, 530}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseUp, {970, 530}, MouseButton::left, {}, 0);
    // A notch is 50 pixels or 120 units, so 60 pixels give 60 * 120 / 50 = 144. Horizontal pixels
    // change sign: -50 becomes +120.
    sink->postScroll(60, -50, 0);
    const std::vector<InputEvent> want = {
        {EV_REL, REL_X, 10},
        {EV_REL, REL_Y, -10},
        kSyn,
        {EV_KEY, BTN_LEFT, 1},
        kSyn,
        {EV_KEY, BTN_LEFT, 0},
        kSyn,
        {EV_REL, REL_WHEEL_HI_RES, 144},  // 60 pixels: one notch and 24 units over
        {EV_REL, REL_WHEEL, 1},
        {EV_REL, REL_HWHEEL_HI_RES, 120},  // 50 pixels to the right
        {EV_REL, REL_HWHEEL, 1},
        kSyn,
    };
    const auto got = batch();
    EXPECT_EQ(got, want) << describe(got);
}

TEST_F(UinputSinkOnKernel, CommandCAndMediaKeysAndNothingLeftDown) {
    // Only C is posted, with the command flag; the sink has to add the Control press and release
    // around it.
    sink->postKey(8, KeyDirection::down, flag::command, std::nullopt, std::nullopt);
    sink->postKey(8, KeyDirection::up, flag::command, std::nullopt, std::nullopt);
    // The upper half of the third argument picks the key, here 0 for volume up. 0xa00 in the lower
    // half goes with the press and 0xb00 with the release.
    sink->postSystemDefined(0xa00, 8, (0 << 16) | 0xa00, -1);
    sink->postSystemDefined(0xb00, 8, (0 << 16) | 0xb00, -1);
    const auto got = only(batch(), EV_KEY);
    const std::vector<InputEvent> want = {
        {EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_C, 1},        {EV_KEY, KEY_C, 0},
        {EV_KEY, KEY_LEFTCTRL, 0}, {EV_KEY, KEY_VOLUMEUP, 1}, {EV_KEY, KEY_VOLUMEUP, 0},
    };
    EXPECT_EQ(got, want) << describe(got);
    EXPECT_TRUE(node->keysDown().empty());
}

TEST_F(UinputSinkOnKernel, ShutdownLetsGoOfHeldKeysAndButtons) {
    sink->postKey(56, KeyDirection::down, flag::shift, EventType::flagsChanged, std::nullopt);
    sink->postKey(0, KeyDirection::down, flag::shift, std::nullopt, std::nullopt);
    // The position is the starting point, so no motion is mixed in.
    sink->postMouse(EventType::rightMouseDown, {960, 540}, MouseButton::right, {}, flag::shift);
    // Reads the presses away, so that only events from the shutdown can end up in got.
    batch();
    EXPECT_EQ(node->keysDown(), (std::vector<int>{KEY_A, KEY_LEFTSHIFT, BTN_RIGHT}));
    // A reader that keeps reading, as a compositor does, sees the releases before the
    // device goes away.
    std::vector<InputEvent> got;
    // got belongs to the reader thread until join() returns; the test looks at it only after that.
    std::thread reader([&] { got = only(node->drain(std::chrono::milliseconds(500)), EV_KEY); });
    sink.reset();
    reader.join();
    // The key comes up before its modifier, since a Shift released first would leave a plain A
    // held for a moment.
    const std::vector<InputEvent> want = {
        {EV_KEY, KEY_A, 0}, {EV_KEY, KEY_LEFTSHIFT, 0}, {EV_KEY, BTN_RIGHT, 0}};
    EXPECT_EQ(got, want) << describe(got);
}

}  // namespace
}  // namespace nivlet::vm
