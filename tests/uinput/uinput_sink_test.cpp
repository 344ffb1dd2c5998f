/*
 * Feeds macOS-style key codes, pointer positions, scrolls and media keys to a sink and compares
 * the Linux input events it writes. The fixture gives the sink the write end of a pipe and reads
 * the other end, so no real device is needed for these tests. Events come out as they are posted,
 * but what the sink defers to the end of a batch waits in a manual queue until afterBatch() runs
 * it. Reading drains the pipe, so an expected list covers just what came since the previous read.
 * The last two tests use no pipe and check how access to the device is probed.
 */
#include "platform/uinput/uinput_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/manual_queue.h"
#include "support/open_watch.h"

namespace nivlet {
namespace {

constexpr auto down = KeyDirection::down;
constexpr auto up = KeyDirection::up;
// Closes a group of changes; a reader of an input device acts on the group when this report
// arrives.
constexpr InputEvent kSyn{EV_SYN, SYN_REPORT, 0};

// Gives every change a report of its own, so {KEY_A, 1} becomes two events. Mouse buttons fit too,
// as they are EV_KEY codes.
InputEvents keys(std::initializer_list<std::pair<std::uint16_t, int>> changes) {
    InputEvents out;
    for (auto [code, value] : changes) {
        out.push_back({EV_KEY, code, value});
        out.push_back(kSyn);
    }
    return out;
}

std::string describe(const InputEvents& events) {
    std::string out;
    for (const auto& e : events)
        out += "{" + std::to_string(e.type) + "," + std::to_string(e.code) + "," +
               std::to_string(e.value) + "} ";
    return out;
}

// The sink writes into a pipe; the test reads back what a device would have received.
class UinputSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        readFd = fds[0];
        // Without this, reading an empty pipe would block forever, because the sink still holds
        // the write end open.
        fcntl(readFd, F_SETFL, O_NONBLOCK);
        // The cursor starts at (960, 540), so a click there needs no move first, and Command is
        // typed as Control until a test changes it.
        sink = UinputSink::overDescriptor(queue, fds[1], CommandKey::control, {960, 540});
    }
    void TearDown() override {
        // The sink goes first because it writes releases while being destroyed, and a write to a
        // pipe whose read end is closed raises SIGPIPE.
        sink.reset();
        close(readFd);
    }

    // Everything written since the last call.
    InputEvents written() {
        InputEvents out;
        input_event e{};
        // The loop ends when the pipe is empty. Timestamps are dropped, so comparisons rest on
        // type, code and value.
        while (read(readFd, &e, sizeof e) == ssize_t(sizeof e))
            out.push_back({e.type, e.code, e.value});
        return out;
    }
    // Runs the batch's end, then returns everything written.
    InputEvents afterBatch() {
        // Modifiers pressed just for an event's flags are let go by a task in this queue, so a
        // test that needs to see that release must come through here.
        queue.runUntilIdle();
        return written();
    }

    void key(std::uint16_t mac, KeyDirection d, EventFlags flags = 0) {
        sink->postKey(mac, d, flags, std::nullopt, std::nullopt);
    }
    // The flags describe the state after the change: Shift going down carries flag::shift, and
    // Shift coming up carries 0.
    void modifier(std::uint16_t mac, KeyDirection d, EventFlags heldFlags) {
        sink->postKey(mac, d, heldFlags, EventType::flagsChanged, std::nullopt);
    }

    // Declared before the sink, and so destroyed after it, since the sink keeps using the queue.
    ManualQueue queue;
    int readFd = -1;
    std::unique_ptr<UinputSink> sink;
};

TEST_F(UinputSinkTest, LocationsBecomeMovesFromWhereWePutTheCursor) {
    // Targets are rounded to whole pixels and the difference from the last rounded position is
    // sent: from (960, 540) to (970.4, 530.6) lands on (970, 531), a move of 10 and -9. An axis
    // that does not change sends no event. The far target is held at -(1 << 30), which keeps the
    // difference within 32 bits.
    const struct {
        Point to;
        InputEvents events;
        Point now;
    } kSteps[] = {
        {{970.4, 530.6}, {{EV_REL, REL_X, 10}, {EV_REL, REL_Y, -9}, kSyn}, {970, 531}},
        {{970.4, 530.6}, {}, {970, 531}},  // already there: nothing
        {{970.6, 531.4}, {{EV_REL, REL_X, 1}, kSyn}, {971, 531}},
        {{971, 400}, {{EV_REL, REL_Y, -131}, kSyn}, {971, 400}},
        {{-1e12, 0},
         {{EV_REL, REL_X, -(1 << 30) - 971}, {EV_REL, REL_Y, -400}, kSyn},
         {-(1 << 30), 0}},
    };
    for (const auto& step : kSteps) {
        sink->postMouse(EventType::mouseMoved, step.to, MouseButton::left, {}, 0);
        EXPECT_EQ(written(), step.events) << step.to.x << "," << step.to.y;
        EXPECT_EQ(sink->currentLocation(), step.now);
    }
}

TEST_F(UinputSinkTest, ButtonsAndDrags) {
    sink->postMouse(EventType::leftMouseDown, {960, 540}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseDragged, {965, 540}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseUp, {965, 540}, MouseButton::left, {}, 0);
    // The press comes 2 pixels lower than the last position, so the move goes out with its own
    // report before the button does; otherwise the click would land on the old spot.
    sink->postMouse(EventType::rightMouseDown, {965, 542}, MouseButton::right, {}, 0);
    sink->postMouse(EventType::rightMouseUp, {965, 542}, MouseButton::right, {}, 0);
    const InputEvents want = {
        {EV_KEY, BTN_LEFT, 1}, kSyn, {EV_REL, REL_X, 5},     kSyn, {EV_KEY, BTN_LEFT, 0},  kSyn,
        {EV_REL, REL_Y, 2},    kSyn, {EV_KEY, BTN_RIGHT, 1}, kSyn, {EV_KEY, BTN_RIGHT, 0}, kSyn,
    };
    EXPECT_EQ(afterBatch(), want) << describe(written());
}

TEST_F(UinputSinkTest, ScrollInHighResolutionUnitsWithWholeNotches) {
    // A pixel is 2.4 units, and 120 units make a notch on the old wheel. Rows build on one
    // another: after the three small steps back the vertical count is -7, so 239 more make 232,
    // which is one notch with 112 left over. Horizontal values change sign on the way out.
    const struct {
        std::int32_t vertical, horizontal;
        InputEvents events;
    } kSteps[] = {
        {10, 0, {{EV_REL, REL_WHEEL_HI_RES, 24}, kSyn}},
        {40, 0, {{EV_REL, REL_WHEEL_HI_RES, 96}, {EV_REL, REL_WHEEL, 1}, kSyn}},  // 120 in all
        {-1, 0, {{EV_REL, REL_WHEEL_HI_RES, -2}, kSyn}},                          // 0.4 units kept
        {-1, 0, {{EV_REL, REL_WHEEL_HI_RES, -2}, kSyn}},
        {-1, 0, {{EV_REL, REL_WHEEL_HI_RES, -3}, kSyn}},  // the kept 0.8 make one more
        {0, 50, {{EV_REL, REL_HWHEEL_HI_RES, -120}, {EV_REL, REL_HWHEEL, -1}, kSyn}},  // left
        {0, -100, {{EV_REL, REL_HWHEEL_HI_RES, 240}, {EV_REL, REL_HWHEEL, 2}, kSyn}},
        {100,
         -25,  // 240 less the 0.2 units still kept
         {{EV_REL, REL_WHEEL_HI_RES, 239},
          {EV_REL, REL_WHEEL, 1},
          {EV_REL, REL_HWHEEL_HI_RES, 60},
          kSyn}},
        {0, 0, {}},
    };
    for (const auto& step : kSteps) {
        sink->postScroll(step.vertical, step.horizontal, 0);
        EXPECT_EQ(written(), step.events)
            << step.vertical << "," << step.horizontal << ": " << describe(written());
    }
}

// The receiver drains a 50-pixel scroll as 20, 12, 7, 4, 2, 2, 1, 2: together exactly
// one notch, which must reach the legacy wheel too (2.4 units a pixel summed in floating
// point came to 119).
TEST_F(UinputSinkTest, ScrollStepsOfOneNotchMakeOneNotch) {
    InputEvents all;
    // With fractions carried over, the steps send 48, 28, 17, 10, 5, 4, 3 and 5 units, together
    // 120. Two of the running values land exactly on 5, where a tiny rounding error would lose a
    // unit.
    for (std::int32_t step : {20, 12, 7, 4, 2, 2, 1, 2}) {
        // The horizontal step is negated because that axis is flipped on output, so both totals
        // come out positive.
        sink->postScroll(step, -step, 0);
        const InputEvents events = written();
        all.insert(all.end(), events.begin(), events.end());
    }
    std::int32_t hiRes = 0, notches = 0, hiResH = 0, notchesH = 0;
    for (const InputEvent& e : all) {
        if (e.type != EV_REL)
            continue;
        hiRes += e.code == REL_WHEEL_HI_RES ? e.value : 0;
        notches += e.code == REL_WHEEL ? e.value : 0;
        hiResH += e.code == REL_HWHEEL_HI_RES ? e.value : 0;
        notchesH += e.code == REL_HWHEEL ? e.value : 0;
    }
    EXPECT_EQ(hiRes, 120) << describe(all);
    EXPECT_EQ(notches, 1);
    EXPECT_EQ(hiResH, 120);
    EXPECT_EQ(notchesH, 1);
}

TEST_F(UinputSinkTest, ShiftAFromHeldShift) {
    modifier(56, down, flag::shift);
    // Shift is already down from its own key, so the flag on A adds no second press and A's
    // release does not lift it.
    key(0, down, flag::shift);
    key(0, up, flag::shift);
    modifier(56, up, 0);
    EXPECT_EQ(afterBatch(), keys({{KEY_LEFTSHIFT, 1}, {KEY_A, 1}, {KEY_A, 0}, {KEY_LEFTSHIFT, 0}}));
}

TEST_F(UinputSinkTest, FlagsPressModifiersUntilTheBatchEnds) {
    // A tap of C with Command (as Control), then Option-click: each event carries exactly
    // its flags, and nothing stays down after the batch.
    key(8, down, flag::command);
    key(8, up, flag::command);
    sink->postMouse(EventType::leftMouseDown, {960, 540}, MouseButton::left, {}, flag::option);
    sink->postMouse(EventType::leftMouseUp, {960, 540}, MouseButton::left, {}, flag::option);
    // Control stays down across both events of the tap, since their flags agree. The click's flags
    // differ, so Control is lifted and Alt pressed before the button; the last Alt release comes
    // from the batch's end.
    const InputEvents want = keys({{KEY_LEFTCTRL, 1},
                                   {KEY_C, 1},
                                   {KEY_C, 0},
                                   {KEY_LEFTCTRL, 0},
                                   {KEY_LEFTALT, 1},
                                   {BTN_LEFT, 1},
                                   {BTN_LEFT, 0},
                                   {KEY_LEFTALT, 0}});
    EXPECT_EQ(afterBatch(), want) << describe(written());

    sink->setCommandKey(CommandKey::super);
    key(8, down, flag::command);
    key(8, up, flag::command);
    EXPECT_EQ(afterBatch(), keys({{KEY_LEFTMETA, 1}, {KEY_C, 1}, {KEY_C, 0}, {KEY_LEFTMETA, 0}}));
}

TEST_F(UinputSinkTest, CommandHeldAcrossASettingChangeComesUpAsItWentDown) {
    modifier(55, down, flag::command);
    // The release must use the key that was pressed. Looking the mapping up again here would lift
    // Meta and leave Control stuck down.
    sink->setCommandKey(CommandKey::super);
    modifier(55, up, 0);
    EXPECT_EQ(afterBatch(), keys({{KEY_LEFTCTRL, 1}, {KEY_LEFTCTRL, 0}}));
}

TEST_F(UinputSinkTest, RepeatsAndUnknownKeysSendNothing) {
    key(0, down);
    // The final argument marks an automatic repeat, which is dropped because the key is down
    // already.
    sink->postKey(0, down, 0, std::nullopt, 1);
    sink->postKey(0, down, 0, std::nullopt, 1);
    key(63, down);  // fn
    key(63, up);
    key(0, down);  // already down
    key(0, up);
    key(0, up);  // not down any more
    EXPECT_EQ(afterBatch(), keys({{KEY_A, 1}, {KEY_A, 0}}));
}

TEST_F(UinputSinkTest, TextTypesAsciiOnUsKeysAndSkipsTheRest) {
    modifier(59, down, flag::control);
    // Empties the pipe of Control's own press, so the list below starts with the text.
    written();
    sink->postUnicode(down, u"Hi!\té€\n");
    // The text is typed in full on the down event, so this one adds nothing. Shift is pressed
    // around H and again around the 1 that makes the exclamation mark, while é and € have no key
    // on a US layout and are passed over.
    sink->postUnicode(up, u"Hi!\té€\n");
    const InputEvents want = keys({
        {KEY_LEFTCTRL, 0},  // text carries no flags
        {KEY_LEFTSHIFT, 1},
        {KEY_H, 1},
        {KEY_H, 0},
        {KEY_LEFTSHIFT, 0},
        {KEY_I, 1},
        {KEY_I, 0},
        {KEY_LEFTSHIFT, 1},
        {KEY_1, 1},
        {KEY_1, 0},
        {KEY_LEFTSHIFT, 0},
        {KEY_TAB, 1},
        {KEY_TAB, 0},
        {KEY_ENTER, 1},
        {KEY_ENTER, 0},
        {KEY_LEFTCTRL, 1},  // held again once the batch is over
    });
    EXPECT_EQ(afterBatch(), want) << describe(written());
}

TEST_F(UinputSinkTest, MediaKeys) {
    const struct {
        int code;
        std::uint16_t key;
    } kCases[] = {{0, KEY_VOLUMEUP},   {1, KEY_VOLUMEDOWN}, {7, KEY_MUTE},
                  {16, KEY_PLAYPAUSE}, {17, KEY_NEXTSONG},  {18, KEY_PREVIOUSSONG}};
    for (const auto& c : kCases) {
        // The key code sits in the upper 16 bits and the state in the byte above the lowest: 0xa
        // is a press and 0xb a release, so pressing code 16 is 0x100a00.
        sink->postSystemDefined(0xa00, 8, (c.code << 16) | 0xa00, -1);
        sink->postSystemDefined(0xb00, 8, (c.code << 16) | 0xb00, -1);
        EXPECT_EQ(written(), keys({{c.key, 1}, {c.key, 0}})) << c.code;
    }
    // A media key after a tap with Command carries no Control.
    key(8, down, flag::command);
    key(8, up, flag::command);
    sink->postSystemDefined(0xa00, 8, (0 << 16) | 0xa00, -1);
    sink->postSystemDefined(0xb00, 8, (0 << 16) | 0xb00, -1);
    // Control goes up without the batch having ended, because the media key's press forces it up
    // first.
    EXPECT_EQ(written(), keys({{KEY_LEFTCTRL, 1},
                               {KEY_C, 1},
                               {KEY_C, 0},
                               {KEY_LEFTCTRL, 0},
                               {KEY_VOLUMEUP, 1},
                               {KEY_VOLUMEUP, 0}}));

    // These are ignored in turn for a code with no key, a different subtype, a state that is
    // neither press nor release, and a release of something not down.
    sink->postSystemDefined(0xa00, 8, (2 << 16) | 0xa00, -1);
    sink->postSystemDefined(0xa00, 7, 0xa00, -1);
    sink->postSystemDefined(0xa00, 8, 0xc00, -1);
    sink->postSystemDefined(0xb00, 8, 0xb00, -1);  // a release without its press
    EXPECT_EQ(afterBatch(), InputEvents{});
}

TEST_F(UinputSinkTest, ShutdownReleasesEverything) {
    modifier(56, down, flag::shift);
    key(0, down, flag::shift);
    key(8, down, flag::shift | flag::command);  // Control pressed for this event only
    // Carrying no flags, the media key lifts the Control that C needed, which is why no Control
    // release is expected at the end.
    sink->postSystemDefined(0xa00, 8, (16 << 16) | 0xa00, -1);
    sink->postMouse(EventType::rightMouseDown, {960, 540}, MouseButton::right, {}, flag::shift);
    written();
    // The queue is never run here, so the releases come from the sink's destruction and not from a
    // batch's end. Ordinary keys go up before Shift, so none is briefly down without it.
    sink.reset();
    EXPECT_EQ(
        written(),
        keys({{KEY_PLAYPAUSE, 0}, {KEY_C, 0}, {KEY_A, 0}, {KEY_LEFTSHIFT, 0}, {BTN_RIGHT, 0}}))
        << describe(written());
}

TEST(Uinput, NoDeviceWithoutUinput) {
    EXPECT_FALSE(uinputWritable("/nonexistent/uinput"));
    // With a usable device, create() would make a real input device on this machine, so the second
    // half runs just where that is impossible.
    if (uinputWritable())
        GTEST_SKIP() << "this machine has /dev/uinput";
    ManualQueue queue;
    EXPECT_EQ(UinputSink::create(queue, CommandKey::control, {0, 0}), nullptr);
}

TEST(Uinput, AskingNeverOpensTheDevice) {
    // An open of /dev/uinput loads the module: only the sink, when uinput is the way in,
    // may cause one.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nivlet-uinput-ask-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto node = dir / "uinput";
    // An ordinary file is enough, as the question is whether the path gets opened, not what lies
    // behind it. The process id in the folder's name keeps parallel runs apart.
    std::ofstream(node).put('x');
    bool writable = false;
    EXPECT_EQ(opensDuring(node, [&] { writable = uinputWritable(node.c_str()); }), 0);
    // Together with the count of zero this shows that the probe really ran and found the path
    // writable without opening it.
    EXPECT_TRUE(writable);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nivlet
