/*
 * Feeds mouse, scroll, key and text events to FakeInputEvents and compares the returned request
 * lists whole, so the order of requests counts as much as their content. An object keeps state
 * between calls: held keys and buttons, wheel pixels short of a click, characters it could not
 * type. Modifiers that an event's flags ask for go down ahead of it and stay until endBatch, while
 * keys the caller pressed itself stay until they are released or releaseAll is called. The calls
 * use macOS key codes, the expected requests evdev ones.
 */
#include "platform/wayland/fake_input_events.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace nivlet {
namespace {

// Left Shift's 56 has to come out as 42 (KEY_LEFTSHIFT), and A's 0 as 30 (KEY_A).
constexpr std::uint16_t kMacA = 0, kMacShift = 56;

FakeKey down(std::uint16_t code) {
    return FakeKey{code, true};
}
FakeKey up(std::uint16_t code) {
    return FakeKey{code, false};
}

TEST(FakeInputEvents, AMouseEventGoesToItsWholePixelEveryTimeAndAButtonChangesOnce) {
    FakeInputEvents events(CommandKey::control, Point{512, 384});
    // To the nearest pixel, not cut off: 20.6 becomes 21.
    EXPECT_EQ(events.mouse(EventType::mouseMoved, Point{1500.4, 20.6}, 0),
              (FakeRequests{FakeMotion{1500, 21}}));
    EXPECT_EQ(events.mouse(EventType::leftMouseDown, Point{1500.4, 20.6}, 0),
              (FakeRequests{FakeMotion{1500, 21}, FakeButton{BTN_LEFT, true}}));
    // A second press of a held button is not sent twice.
    EXPECT_EQ(events.mouse(EventType::leftMouseDown, Point{1500, 21}, 0),
              (FakeRequests{FakeMotion{1500, 21}}));
    EXPECT_EQ(events.mouse(EventType::rightMouseDown, Point{3, 4}, flag::shift),
              (FakeRequests{down(KEY_LEFTSHIFT), FakeMotion{3, 4}, FakeButton{BTN_RIGHT, true}}));
    // Shift went down for the flags alone, so the end of the batch lifts it; both buttons stay
    // down.
    EXPECT_EQ(events.endBatch(), (FakeRequests{up(KEY_LEFTSHIFT)}));
    EXPECT_EQ(events.releaseAll(),
              (FakeRequests{FakeButton{BTN_LEFT, false}, FakeButton{BTN_RIGHT, false}}));
    // Converting NaN or 1e300 straight to an int is undefined in C++, so NaN becomes 0 and the
    // huge value stops at 1 << 30.
    EXPECT_EQ(events.mouse(EventType::mouseMoved, Point{std::nan(""), 1e300}, 0),
              (FakeRequests{FakeMotion{0, 1 << 30}}));
}

TEST(FakeInputEvents, PixelsBecomeWheelClicksOfTheCompositorsAxisAmount) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, std::int32_t>> scrolls;  // vertical, horizontal
        double gap;                                                  // seconds between scrolls
        FakeRequests expected;
    };
    // 50 pixels make a click, and the sign turns round: +50 is up for the caller and -c in the
    // request.
    const double c = FakeInputEvents::kAxisPerClick;
    const std::vector<Case> cases = {
        {"one click up", {{50, 0}}, 0, {FakeAxis{0, -c}}},
        {"two clicks down", {{-100, 0}}, 0, {FakeAxis{0, c}, FakeAxis{0, c}}},
        {"left is negative", {{0, 50}}, 0, {FakeAxis{1, -c}}},
        {"right", {{0, -60}}, 0, {FakeAxis{1, c}}},
        {"halves gather", {{25, 0}, {25, 0}}, 0.1, {FakeAxis{0, -c}}},
        {"a rest drops the half", {{25, 0}, {25, 0}}, 0.6, {}},
        {"less than a click", {{49, -49}}, 0, {}},
    };
    for (const auto& k : cases) {
        FakeInputEvents events(CommandKey::control, Point{});
        FakeRequests got;
        double t = 10;
        for (auto [v, h] : k.scrolls) {
            auto out = events.scroll(v, h, 0, t);
            got.insert(got.end(), out.begin(), out.end());
            // The second half click comes at 10.1 and still counts, or at 10.6 and finds the first
            // one dropped.
            t += k.gap;
        }
        EXPECT_EQ(got, k.expected) << k.what;
    }
    FakeInputEvents events(CommandKey::control, Point{});
    EXPECT_EQ(events.scroll(50, 0, flag::control, 0),
              (FakeRequests{down(KEY_LEFTCTRL), FakeAxis{0, -c}}));
}

TEST(FakeInputEvents, KeysCarryTheirFlagsHeldKeysComeUpAndRepeatsAreTheClientsOwn) {
    FakeInputEvents events(CommandKey::control, Point{});
    EXPECT_EQ(events.key(kMacShift, KeyDirection::down, flag::shift, EventType::flagsChanged,
                         std::nullopt),
              (FakeRequests{down(KEY_LEFTSHIFT)}));
    // Shift is already down and is not pressed again; Command goes out as Ctrl because of
    // CommandKey::control.
    EXPECT_EQ(events.key(kMacA, KeyDirection::down, flag::shift | flag::command, std::nullopt,
                         std::nullopt),
              (FakeRequests{down(KEY_LEFTCTRL), down(KEY_A)}));
    EXPECT_EQ(events.key(kMacA, KeyDirection::down, flag::shift, std::nullopt, 1), FakeRequests{});
    EXPECT_EQ(events.endBatch(), (FakeRequests{up(KEY_LEFTCTRL)}));
    // By code, not by time of pressing: 30 before 42.
    EXPECT_EQ(events.downKeys(), (std::vector<std::uint16_t>{KEY_A, KEY_LEFTSHIFT}));
    events.mouse(EventType::leftMouseDown, Point{}, flag::shift);
    EXPECT_EQ(events.downButtons(), (std::vector<std::uint32_t>{BTN_LEFT}));
    const FakeRequests released = events.releaseAll();
    EXPECT_EQ(released, (FakeRequests{up(KEY_A), up(KEY_LEFTSHIFT), FakeButton{BTN_LEFT, false}}));
    EXPECT_TRUE(events.downKeys().empty());
}

TEST(FakeInputEvents, TextIsTypedThroughTheKeymapWithoutTheCallersModifiers) {
    auto de = KeymapText::fromNames("de");
    ASSERT_TRUE(de);
    FakeInputEvents events(CommandKey::control, Point{});
    events.key(kMacShift, KeyDirection::down, flag::shift, EventType::flagsChanged, std::nullopt);
    // "z@é": z sits on KEY_Y, @ on AltGr+Q, é is not on a German keyboard.
    EXPECT_EQ(events.text(u"z@\u00e9", &*de, {}, 0),
              (FakeRequests{up(KEY_LEFTSHIFT), down(KEY_Y), up(KEY_Y), down(KEY_RIGHTALT),
                            down(KEY_Q), up(KEY_Q), up(KEY_RIGHTALT)}));
    // Reading the count also clears it.
    EXPECT_EQ(events.takeLacking(), 1u);
    EXPECT_EQ(events.takeLacking(), 0u);
    // Text lifted the caller's Shift; the end of the batch presses it again.
    EXPECT_EQ(events.endBatch(), (FakeRequests{down(KEY_LEFTSHIFT)}));
    // Caps Lock on: the small letter needs Shift.
    EXPECT_EQ(events.text(u"a", &*de, KeyLocks{true, false}, 0),
              (FakeRequests{up(KEY_LEFTSHIFT), down(KEY_LEFTSHIFT), down(KEY_A), up(KEY_A),
                            up(KEY_LEFTSHIFT)}));
    // No keymap yet: nothing can be typed right.
    EXPECT_EQ(events.text(u"ab", nullptr, {}, 0), FakeRequests{});
    // Shift was still up from the text before, so the list is empty, and both letters count as
    // lacking.
    EXPECT_EQ(events.takeLacking(), 2u);
}

TEST(FakeInputEvents, AKeyTheCallerHoldsIsNotTypedByText) {
    auto us = KeymapText::fromNames("us");
    ASSERT_TRUE(us);
    FakeInputEvents events(CommandKey::control, Point{});
    events.key(kMacA, KeyDirection::down, 0, std::nullopt, std::nullopt);
    // KEY_A is down for the caller, so a is left out and counted while b goes through.
    EXPECT_EQ(events.text(u"ab", &*us, {}, 0), (FakeRequests{down(KEY_B), up(KEY_B)}));
    EXPECT_EQ(events.takeLacking(), 1u);
}

}  // namespace
}  // namespace nivlet
