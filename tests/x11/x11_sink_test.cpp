/*
 * Posts mac-style input into an X11Sink and checks what a second X client, the recorder, gets back
 * from a running X server. A test posts events, calls send() to run the queued flush, waits for
 * the recorder to see the result and then compares. The sink's delays run on the test queue's
 * clock, which moves through advance(), while the recorder waits in real time; paced text needs
 * both. The two clients have separate connections with no order between them, so sync() comes
 * before a question about server state on the recorder's side.
 */
#include "platform/x11/x11_sink.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <vector>

#include "support/x_sink_fixture.h"

namespace nivlet {
namespace {

using test::XRecorder;
using Kind = XRecorder::Event::Kind;
constexpr auto down = KeyDirection::down;
constexpr auto up = KeyDirection::up;
constexpr auto kFlagsChanged = EventType::flagsChanged;

// Helpers shared by the tests. Key numbers passed to them are mac key codes, while numbers
// compared with recorded events are X keycodes: the A position is 0 going in and 38 coming out.
class X11SinkTest : public test::XSinkFixture {
  protected:
    // Lets the queued flush go out.
    void send() { queue.runUntilIdle(); }

    // Leaves the event type open, in contrast to modifier(), so the direction alone says what
    // happens. Flags given here stand for modifiers the sink may not have seen pressed.
    void key(std::uint16_t mac, KeyDirection d, EventFlags flags = 0) {
        sink->postKey(mac, d, flags, std::nullopt, std::nullopt);
    }
    // The flags are the state after the change: Shift going down passes flag::shift, Shift coming
    // up passes what is still held, or 0.
    void modifier(std::uint16_t mac, KeyDirection d, EventFlags heldFlags) {
        sink->postKey(mac, d, heldFlags, kFlagsChanged, std::nullopt);
    }
    // The same text goes with the press and the release, yet the tests expect it to be typed once.
    void type(std::u16string_view text) {
        sink->postUnicode(down, text);
        sink->postUnicode(up, text);
    }
    // The key code sits above bit 16 and the key state below it: code 16 gives 0x100a00 for the
    // press and 0x100b00 for the release. The second argument, 8, is the subtype that marks a
    // media key.
    void media(int code) {
        sink->postSystemDefined(0xa00, 8, (code << 16) | 0xa00, -1);
        sink->postSystemDefined(0xb00, 8, (code << 16) | 0xb00, -1);
    }

    // A round trip on the sink's own connection: the server has done all it sent.
    void sync() {
        // Null once a test has destroyed the sink to look at what it leaves behind; noKeyDown()
        // still has to work then.
        if (sink)
            sink->currentLocation();
    }

    // Looks at the server's whole keyboard, so it also catches keys left down by a second sink.
    // The key map has one bit per keycode, hence a single non-zero byte means something is held.
    bool noKeyDown() {
        sync();
        const auto keys = recorder->keymap();
        for (char k : keys)
            if (k)
                return false;
        return true;
    }
    // Answers from the recorder's view of the key map, and gives 0 when no key carries the keysym.
    KeyCode keycodeOf(KeySym sym) { return XKeysymToKeycode(recorder->display(), sym); }

    // |n| distinct CJK characters.
    static std::u32string cjk(std::size_t n) {
        std::u32string out;
        // The run starts at U+4E00, so cjk(50) equals the first 50 characters of cjk(200). Up to
        // 35328 characters it stays below the surrogates, and each character is then a single
        // UTF-16 unit.
        for (std::size_t i = 0; i < n; ++i) out.push_back(U'\u4e00' + static_cast<char32_t>(i));
        return out;
    }
    // Builds the form that typed() is compared with, for code points below U+10000. U+4E00 becomes
    // e4 b8 80, so cjk(200) is 600 bytes long.
    static std::string utf8(const std::u32string& text) {
        std::string out;
        for (char32_t c : text) {
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xc0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
            } else {
                out.push_back(static_cast<char>(0xe0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
            }
        }
        return out;
    }
    // Types |text| (below U+10000) in pieces of 20, as the receiver does.
    void typeAll(const std::u32string& text) {
        // substr() stops at the end of the text, so 50 characters go out as 20, 20 and 10. The
        // cast to char16_t loses nothing below U+10000.
        for (std::size_t i = 0; i < text.size(); i += 20) {
            std::u16string piece;
            for (char32_t c : text.substr(i, 20)) piece.push_back(static_cast<char16_t>(c));
            type(piece);
        }
    }
    // Lets paced text go out until |done| holds: a client reads a changed key map when it
    // handles the key, so it gets real time between rebinds, as any running client has.
    void pace(const std::function<bool()>& done, int rounds = 80) {
        // The round limit ends the loop even when |done| never holds. The caller has to check the
        // result itself, since nothing is reported from here.
        for (int round = 0; round < rounds && !done(); ++round) {
            // As long as the sink waits for real before rebinding a slot: a client that
            // has not read a key by then reads the next character (a loaded machine).
            recorder->waitFor([&](auto&) { return false; }, X11Sink::kRebindAfter);
            // The real wait above does not move the queue's clock, so the sink's rebind timer only
            // comes due through this step.
            queue.advance(X11Sink::kRebindAfter);
            queue.runUntilIdle();
        }
        // The last keys may be on their way to the recorder when the loop ends; this gives them
        // time to arrive.
        recorder->waitFor([&](auto&) { return done(); }, 2);
    }
};

TEST_F(X11SinkTest, MotionLandsWhereAsked) {
    // Fractions go to the nearest pixel: 123.4 lands on 123 and 456.6 on 457. The last pixel of
    // the screen is 1919, 1079, and points beyond it end at the edge.
    const struct {
        Point asked;
        std::pair<int, int> landed;
    } kCases[] = {
        {{100, 200}, {100, 200}},
        {{123.4, 456.6}, {123, 457}},
        {{1919, 1079}, {1919, 1079}},
        {{5000, -20}, {1919, 0}},  // the server keeps it on the screen
    };
    for (const auto& c : kCases) {
        // The 3 and 4 must not shift the result: the absolute point alone decides where the
        // pointer lands.
        sink->postMouse(EventType::mouseMoved, c.asked, MouseButton::left,
                        MouseFields{std::nullopt, 3, 4}, 0);
        send();
        // The sink is asked first. Its answer comes after the server has handled the motion, so
        // the recorder's question on the other connection cannot overtake it.
        EXPECT_EQ(sink->currentLocation(),
                  (Point{double(c.landed.first), double(c.landed.second)}));
        EXPECT_EQ(recorder->pointer(), c.landed);
    }
}

TEST_F(X11SinkTest, OneBatchIsOneFlush) {
    // Absence can only be shown by waiting it out, so the check that expects no event costs its
    // full 0.2 seconds of real time.
    sink->postMouse(EventType::mouseMoved, {300, 300}, MouseButton::left, {}, 0);
    // Nothing is sent before the queued flush runs.
    EXPECT_FALSE(recorder->waitFor([](auto& e) { return !e.empty(); }, 0.2));
    send();
    EXPECT_TRUE(recorder->waitForCount(Kind::motion, 1));
}

TEST_F(X11SinkTest, ButtonsPressAndReleaseInOrder) {
    const Point p{400, 300};
    // MouseButton::left goes with the right-button events too: the event type decides, and the
    // right button must still arrive as X button 3.
    for (auto type : {EventType::leftMouseDown, EventType::leftMouseUp, EventType::rightMouseDown,
                      EventType::rightMouseUp})
        sink->postMouse(type, p, MouseButton::left, MouseFields{1, std::nullopt, std::nullopt}, 0);
    send();
    // Counts presses and releases together, because motion events may be mixed in and would spoil
    // a plain count of events.
    ASSERT_TRUE(recorder->waitFor([](auto& e) {
        return std::count_if(e.begin(), e.end(), [](auto& x) {
                   return x.kind == Kind::buttonPress || x.kind == Kind::buttonRelease;
               }) == 4;
    }));
    std::vector<std::pair<Kind, unsigned>> buttons;
    for (const auto& e : recorder->events) {
        if (e.kind == Kind::buttonPress || e.kind == Kind::buttonRelease) {
            buttons.emplace_back(e.kind, e.detail);
            EXPECT_EQ(std::make_pair(e.x, e.y), std::make_pair(400, 300));
        }
    }
    // Comparing the whole sequence checks the order as well as the numbers. X counts left as 1,
    // middle as 2 and right as 3.
    EXPECT_EQ(buttons, (std::vector<std::pair<Kind, unsigned>>{{Kind::buttonPress, 1},
                                                               {Kind::buttonRelease, 1},
                                                               {Kind::buttonPress, 3},
                                                               {Kind::buttonRelease, 3}}));
}

TEST_F(X11SinkTest, DragMovesWithTheButtonHeld) {
    sink->postMouse(EventType::leftMouseDown, {100, 100}, MouseButton::left,
                    MouseFields{1, std::nullopt, std::nullopt}, 0);
    sink->postMouse(EventType::leftMouseDragged, {180, 120}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseUp, {180, 120}, MouseButton::left,
                    MouseFields{1, std::nullopt, std::nullopt}, 0);
    send();
    ASSERT_TRUE(recorder->waitForCount(Kind::buttonRelease, 1));
    bool draggedThere = false;
    // The state of an X event tells what was held just before it, so Button1Mask on the motion
    // shows that the press went out first and the release had not yet followed.
    for (const auto& e : recorder->only(Kind::motion))
        if (e.x == 180 && e.y == 120 && (e.state & Button1Mask))
            draggedThere = true;
    EXPECT_TRUE(draggedThere);
    EXPECT_EQ(recorder->only(Kind::buttonRelease).front().x, 180);
    sync();
    EXPECT_EQ(recorder->buttons(), 0u);
}

// One wheel click stands for 50 pixels, and each axis keeps its own remainder. 120 gives two
// clicks and leaves 20, then 30 makes 50 and gives one more. -49 gives none until -1 completes it.
// The last two steps gather -25 and 25 twice, for one click on each axis, vertical first. Buttons
// 4 and 5 are up and down, 6 and 7 left and right. The queue's clock is not advanced in between,
// so kScrollRest does not clear the remainders.
TEST_F(X11SinkTest, ScrollBecomesWheelClicksKeepingTheRest) {
    const struct {
        std::int32_t vertical, horizontal;
        std::vector<unsigned> buttons;
    } kSteps[] = {
        {120, 0, {4, 4}},  // 20 left over
        {30, 0, {4}},      // 50: one more
        {-49, 0, {}},      {-1, 0, {5}},  {0, 50, {6}},
        {0, -100, {7, 7}}, {-25, 25, {}}, {-25, 25, {5, 6}},
    };
    // Presses of the earlier steps, markers included. Without it the marker of the step before
    // would end the next wait at once.
    std::size_t seen = 0;
    for (const auto& step : kSteps) {
        sink->postScroll(step.vertical, step.horizontal, 0);
        send();
        // Mark the end of the step with a click of the left button.
        sink->postMouse(EventType::leftMouseDown, {10, 10}, MouseButton::left, {}, 0);
        sink->postMouse(EventType::leftMouseUp, {10, 10}, MouseButton::left, {}, 0);
        send();
        ASSERT_TRUE(recorder->waitFor([&](auto&) {
            auto presses = recorder->only(Kind::buttonPress);
            return !presses.empty() && presses.back().detail == 1 && presses.size() > seen;
        }));
        auto presses = recorder->only(Kind::buttonPress);
        std::vector<unsigned> wheel;
        // Stops before the last press, which is the marker: the first step records 4, 4, 1, so
        // |wheel| takes the two fours and |seen| becomes 3.
        for (std::size_t i = seen; i + 1 < presses.size(); ++i) wheel.push_back(presses[i].detail);
        EXPECT_EQ(wheel, step.buttons) << step.vertical << "," << step.horizontal;
        seen = presses.size();
    }
}

TEST_F(X11SinkTest, KeysLandOnTheirPositions) {
    // A key is chosen by its place on the keyboard, not by its letter. The X keycodes are the
    // Linux key codes plus 8: A is 30 there and 38 here. The keysym column holds for the US
    // layout.
    const struct {
        std::uint16_t mac;
        unsigned keycode;
        KeySym sym;
    } kCases[] = {
        {0, 38, XK_a},          {36, 36, XK_Return},   {51, 22, XK_BackSpace},
        {117, 119, XK_Delete},  {123, 113, XK_Left},   {126, 111, XK_Up},
        {122, 67, XK_F1},       {111, 96, XK_F12},     {50, 49, XK_grave},
        {10, 94, XK_less},      {71, 77, XK_Num_Lock}, {81, 125, XK_KP_Equal},
        {114, 118, XK_Insert},  {53, 9, XK_Escape},    {49, 65, XK_space},
        {76, 104, XK_KP_Enter}, {115, 110, XK_Home},   {121, 117, XK_Next},
        {93, 132, NoSymbol},    {94, 97, NoSymbol},  // JIS keys type nothing on a US layout
    };
    for (const auto& c : kCases) {
        key(c.mac, down);
        key(c.mac, up);
    }
    send();
    // Events arrive in order, so once the last release is in, the presses are too.
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, std::size(kCases)));
    auto presses = recorder->only(Kind::keyPress);
    // Stops the test here on a missing press, since the loop below indexes |presses| by case.
    ASSERT_EQ(presses.size(), std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(presses[i].detail, kCases[i].keycode) << "mac " << kCases[i].mac;
        EXPECT_EQ(presses[i].keysym, kCases[i].sym) << "mac " << kCases[i].mac;
    }
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, ShiftAArrivesAsCapitalA) {
    modifier(56, down, flag::shift);
    key(0, down, flag::shift);
    key(0, up, flag::shift);
    modifier(56, up, 0);
    send();
    // Two releases, A's and Shift's. Stopping at the first would let the key map be read while
    // Shift is still on its way up.
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, 2));
    EXPECT_EQ(recorder->typed(), "A");
    EXPECT_TRUE(noKeyDown());
}

// Mac key 8 is the C position, X keycode 54. In the second tap no Command key is down, so the sink
// has to press Control from the flags alone and let go of it again.
TEST_F(X11SinkTest, CommandCArrivesAsControlC) {
    // Held through flags-changed, and as a tap's flags alone.
    modifier(55, down, flag::command);
    key(8, down, flag::command);
    key(8, up, flag::command);
    modifier(55, up, 0);
    key(8, down, flag::command);
    key(8, up, flag::command);
    send();
    // Counts releases of C only, as those of Control come in between and would make a plain count
    // end early.
    ASSERT_TRUE(recorder->waitFor([&](auto&) {
        int c = 0;
        for (auto& e : recorder->only(Kind::keyRelease)) c += e.detail == 54;
        return c == 2;
    }));
    int seen = 0;
    for (const auto& e : recorder->only(Kind::keyPress)) {
        if (e.detail != 54)
            continue;
        ++seen;
        EXPECT_EQ(e.keysym, static_cast<KeySym>(XK_c));
        // The state is taken before the press, so this also shows that Control went down ahead of
        // C.
        EXPECT_TRUE(e.state & ControlMask);
        EXPECT_FALSE(e.state & Mod4Mask);
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, CommandAsSuperWhenSetSo) {
    // Set before the first key, so both the press and the release follow the new choice. The tap
    // has no modifier event of its own; Super comes from the flags.
    sink->setCommandKey(CommandKey::super);
    key(8, down, flag::command);
    key(8, up, flag::command);
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) {
        for (auto& e : recorder->only(Kind::keyRelease))
            if (e.detail == 54)
                return true;
        return false;
    }));
    for (const auto& e : recorder->only(Kind::keyPress)) {
        if (e.detail != 54)
            continue;
        EXPECT_TRUE(e.state & Mod4Mask);
        EXPECT_FALSE(e.state & ControlMask);
    }
    // The Super key pressed for the tap has to be up again as well.
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, TypedUnicodeArrivesAsThoseCharacters) {
    // Mixes a letter that needs Shift, characters absent from the US layout and one beyond U+FFFF.
    // That last one arrives as two UTF-16 units, which the sink has to join into a single key
    // press.
    type(u"Hé€日😀");
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "Hé€日😀"; }))
        << recorder->typed();
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, TextIgnoresHeldModifiers) {
    modifier(56, down, flag::shift);
    modifier(59, down, flag::shift | flag::control);
    // None of these four needs Shift, so a Shift seen on one of them could only be the held one
    // leaking through.
    type(u"ab1é");
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "ab1é"; }))
        << recorder->typed();
    // Presses without text are the modifiers themselves, which may go down again around the typed
    // characters; they are left out of the check.
    for (const auto& e : recorder->only(Kind::keyPress))
        if (!e.text.empty()) {
            EXPECT_EQ(e.state & (ShiftMask | ControlMask), 0u) << e.text;
        }
    // The held modifiers are back once the batch is out.
    sync();
    // Keycode 50 is bit 2 of byte 6 and keycode 37 is bit 5 of byte 4.
    const auto keys = recorder->keymap();
    EXPECT_TRUE(keys[50 / 8] & (1 << (50 % 8)));  // Shift_L
    EXPECT_TRUE(keys[37 / 8] & (1 << (37 % 8)));  // Control_L
}

TEST_F(X11SinkTest, TextIsExactUnderCapsLockWhichStaysOn) {
    key(57, down);  // Caps Lock, from the remote
    key(57, up);
    send();
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, 1));
    sync();  // the lock's news is in; the next batch reads it
    // Under the lock a plain A position gives a capital. The text must come out as written all the
    // same, while the ordinary A press after it, in the same batch, must give "A": the lock is
    // already back by then.
    type(u"aZé1");
    key(0, down);
    key(0, up);
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "aZé1A"; }))
        << recorder->typed();
    sync();
    // Asks the server itself, so the result does not rest on what the sink believes about the
    // lock.
    XkbStateRec state{};
    XkbGetState(recorder->display(), XkbUseCoreKbd, &state);
    EXPECT_TRUE(state.locked_mods & LockMask);
}

TEST_F(X11SinkTest, TextIsExactInASecondLayoutGroup) {
    // Stops the test if the layout cannot be set, since the second group would not exist and the
    // rest would prove nothing.
    ASSERT_EQ(test::runWithDisplay(xvfb->display(), {"setxkbmap", "-layout", "us,ru"}), 0);
    // Groups count from 0, so 1 is the Russian layout.
    XkbLockGroup(recorder->display(), XkbUseCoreKbd, 1);
    // The lock request waits in the recorder's buffer until this pushes it through. It must reach
    // the server before sync(), or the sink's round trip would come back without the news.
    XSync(recorder->display(), False);
    sync();  // the group's news is in; the next batch reads it
    // Text has to ignore the active group, which has no Latin letters on these keys. The A
    // position pressed afterwards shows that the group is in force again.
    type(u"ab");
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "ab"; }))
        << recorder->typed();
    key(0, down);  // the A position types the layout's own letter
    key(0, up);
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "abф"; }))
        << recorder->typed();
}

TEST_F(X11SinkTest, ManyNewCharactersWaitForFreeKeycodesAndKeepTheirOrder) {
    // More distinct characters than there are spare slots, then a key after them.
    const std::u32string text = cjk(200);
    typeAll(text);
    key(36, down);
    key(36, up);
    send();
    // Return was posted last. Seeing its release as the latest one means that the text is out too,
    // provided the order held, which the comparisons below check.
    pace([&] {
        auto releases = recorder->only(Kind::keyRelease);
        return !releases.empty() && releases.back().detail == 36;
    });
    auto presses = recorder->only(Kind::keyPress);
    ASSERT_FALSE(presses.empty());
    EXPECT_EQ(presses.back().keysym, static_cast<KeySym>(XK_Return));
    // The recorder notes Return as "\r", so one comparison covers the characters, their order and
    // the key behind them.
    EXPECT_EQ(recorder->typed(), utf8(text) + "\r");
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, SlotsWaitUntilAClientThatTakesPingsHasReadTheirKeys) {
    // The client reads long after a timer alone would have rebound the slots.
    recorder->takePings(XRecorder::Pings::answered);
    const std::u32string text = cjk(300);
    typeAll(text);
    send();
    for (int round = 0; round < 40 && recorder->typed() != utf8(text); ++round) {
        // Half of kPongWait in each round keeps the sink from giving up on the client: every round
        // also reads and answers before more time passes.
        queue.advance(X11Sink::kPongWait / 2);
        queue.runUntilIdle();
        recorder->pump();  // reads the keys, then answers
        // The answer travels through the server to the sink's connection. The sink can reuse its
        // slots only after it has arrived and the queue has handled it.
        queue.waitForReadable(2);
        queue.runUntilIdle();
    }
    EXPECT_EQ(recorder->typed(), utf8(text));
    EXPECT_GE(recorder->pings, 3);  // one per round of slots
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, AClientThatLetsAPingGoUnansweredIsPacedByTimeAndNotAskedAgain) {
    recorder->takePings(XRecorder::Pings::ignored);
    const std::u32string text = cjk(200);
    typeAll(text);
    send();
    // The wait for the first answer runs out on the queue's clock while pace() advances it, and
    // from then on time alone decides when slots are reused.
    pace([&] { return recorder->typed() == utf8(text); });
    EXPECT_EQ(recorder->typed(), utf8(text));
    // A second ping would cost another full wait, so the count must stay at one although the text
    // needs several rounds of slots.
    EXPECT_EQ(recorder->pings, 1);
}

TEST_F(X11SinkTest, PointerEventsNeverWaitBehindPacedTextKeysDo) {
    const std::u32string text = cjk(300);
    typeAll(text);
    key(36, down);  // Return waits for the text before it
    key(36, up);
    // Posted after the text and Return, yet expected before most of them.
    sink->postMouse(EventType::mouseMoved, {333, 222}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseDown, {333, 222}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseUp, {333, 222}, MouseButton::left, {}, 0);
    sink->postScroll(50, 0, 0);
    // No virtual time passes: the pointer's events are out with the first batch.
    send();
    // Two presses: the left button and the single wheel click that 50 pixels make.
    ASSERT_TRUE(recorder->waitFor([&](auto&) {
        auto presses = recorder->only(Kind::buttonPress);
        return presses.size() == 2 && recorder->only(Kind::buttonRelease).size() == 2;
    }));
    EXPECT_EQ(recorder->pointer(), std::make_pair(333, 222));
    EXPECT_EQ(recorder->only(Kind::buttonPress)[1].detail, 4u);
    // Shows that text was still waiting when the pointer's events arrived; if all of it were out,
    // the test would prove nothing about overtaking.
    EXPECT_LT(recorder->typed().size(), utf8(text).size());
    for (const auto& e : recorder->only(Kind::keyPress)) EXPECT_NE(e.detail, 36u);
    // The rest of the text, then Return.
    pace([&] {
        auto releases = recorder->only(Kind::keyRelease);
        return !releases.empty() && releases.back().detail == 36;
    });
    EXPECT_EQ(recorder->typed(), utf8(text) + "\r");
}

TEST_F(X11SinkTest, WaitingTextIsBoundedTheRestDroppedWithOneLine) {
    // Goes 600 characters over the limit, so something must be dropped.
    const std::size_t posted = X11Sink::kMaxPendingText + 600;
    const std::u32string text = cjk(posted);
    ::testing::internal::CaptureStderr();
    typeAll(text);
    typeAll(cjk(50));  // still too much: no second line
    send();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Both typeAll() calls lose text, but the backlog has not emptied in between, so one line
    // covers both.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("dropped"), std::string::npos) << said;
    // What is typed is the text's beginning, in order; the end is missing.
    pace([&] { return false; }, 40);
    // The done condition above is never true, so all 40 rounds run: which character comes last is
    // not known beforehand. The exact count is left open, too; at least kMaxPendingText characters
    // must arrive, and fewer than were posted.
    const std::string typed = recorder->typed();
    EXPECT_GE(typed.size(), utf8(text.substr(0, X11Sink::kMaxPendingText)).size());
    EXPECT_LT(typed.size(), utf8(text).size());
    // Being a beginning of |text| also rules out gaps and shows that nothing of the second call
    // slipped in behind.
    EXPECT_EQ(utf8(text).substr(0, typed.size()), typed);
    // Once the backlog is gone, text is taken again.
    recorder->events.clear();
    type(u"\u00e9");
    send();
    EXPECT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "é"; }))
        << recorder->typed();
}

TEST_F(X11SinkTest, CapsLockStaysOffForAWholePacedBatchAndComesBackOnce) {
    const KeyCode caps = keycodeOf(XK_Caps_Lock);
    key(57, down);  // Caps Lock, from the remote
    key(57, up);
    send();
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, 1));
    sync();  // the lock's news is in; the next batch reads it
    // Drops the remote's own Caps Lock press, which would otherwise count among the taps below.
    recorder->events.clear();
    const std::u32string text = cjk(200);
    typeAll(text);
    // The CJK characters have no case and would look right under the lock. These two letters at
    // the end show that it is still off after several rounds.
    typeAll(U"aB");
    send();
    pace([&] { return recorder->typed() == utf8(text) + "aB"; });
    EXPECT_EQ(recorder->typed(), utf8(text) + "aB");
    int taps = 0;
    for (const auto& e : recorder->only(Kind::keyPress)) taps += e.detail == caps;
    // Putting the lock back between the rounds would give two taps for each of them.
    EXPECT_EQ(taps, 2) << "one to let go of it, one to put it back";
    sync();
    XkbStateRec state{};
    XkbGetState(recorder->display(), XkbUseCoreKbd, &state);
    EXPECT_TRUE(state.locked_mods & LockMask);
}

// Two scrolls of 30 make 60, enough for one click of 50. Once the pause exceeds kScrollRest the
// first 30 is forgotten, and the second alone gives none. The two middle cases sit 0.01 s on
// either side of the limit.
TEST_F(X11SinkTest, AScrollRemainderIsDroppedAfterARest) {
    const struct {
        double pause;  // seconds after the 30 pixels that came first
        std::vector<unsigned> buttons;
    } kCases[] = {
        {0.1, {4}},
        {X11Sink::kScrollRest - 0.01, {4}},
        {X11Sink::kScrollRest + 0.01, {}},
        {5, {}},
    };
    for (const auto& c : kCases) {
        // A fresh start: the remainder of the case before is long gone.
        queue.advance(10);
        sink->postScroll(30, 0, 0);
        send();
        queue.advance(c.pause);
        // Leaves only what the second scroll causes, plus the marker click.
        recorder->events.clear();
        sink->postScroll(30, 0, 0);
        send();
        // Mark the end of the step with a click of the left button.
        sink->postMouse(EventType::leftMouseDown, {10, 10}, MouseButton::left, {}, 0);
        sink->postMouse(EventType::leftMouseUp, {10, 10}, MouseButton::left, {}, 0);
        send();
        // Each wheel click has a release as well, and the marker adds one. With no clicks
        // expected, the marker's release alone ends the wait.
        ASSERT_TRUE(recorder->waitForCount(Kind::buttonRelease, c.buttons.size() + 1));
        std::vector<unsigned> wheel;
        for (const auto& e : recorder->only(Kind::buttonPress))
            if (e.detail != 1)
                wheel.push_back(e.detail);
        EXPECT_EQ(wheel, c.buttons) << "after " << c.pause << " s";
    }
}

TEST_F(X11SinkTest, BoundKeycodesAreClearedAfterRest) {
    // Fetches the whole map from the server: |per| keysyms for every keycode from |min| to |max|,
    // both included. The copy is made before XFree() gives Xlib's array back.
    auto mapping = [&] {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(recorder->display(), &min, &max);
        KeySym* syms = XGetKeyboardMapping(recorder->display(), static_cast<KeyCode>(min),
                                           max - min + 1, &per);
        std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
        XFree(syms);
        return out;
    };
    const auto before = mapping();
    type(u"é€");
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return recorder->typed() == "é€"; }));
    // Guards the final comparison: without a change in between, a map equal to |before| would say
    // nothing about clearing.
    EXPECT_NE(mapping(), before);
    queue.advance(X11Sink::kRestoreAfter + 0.1);
    queue.runUntilIdle();
    // The sink's requests to clear the keys must be done before the recorder fetches the map on
    // its own connection.
    sync();
    EXPECT_EQ(mapping(), before);
}

TEST_F(X11SinkTest, MediaKeysArriveAsAudioKeys) {
    const struct {
        int code;
        KeySym sym;
    } kCases[] = {
        {0, XF86XK_AudioRaiseVolume}, {1, XF86XK_AudioLowerVolume}, {7, XF86XK_AudioMute},
        {16, XF86XK_AudioPlay},       {17, XF86XK_AudioNext},       {18, XF86XK_AudioPrev},
    };
    for (const auto& c : kCases) media(c.code);
    // Not media keys: another subtype, another code, a state that is neither.
    sink->postSystemDefined(0xa00, 7, 0xa00, -1);
    sink->postSystemDefined(0xa00, 8, (2 << 16) | 0xa00, -1);
    sink->postSystemDefined(0xa00, 8, 0xc00, -1);
    send();
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, std::size(kCases)));
    auto presses = recorder->only(Kind::keyPress);
    // Six presses exactly, so none of the three events above produced a key.
    ASSERT_EQ(presses.size(), std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(presses[i].detail, keycodeOf(kCases[i].sym)) << kCases[i].code;
        EXPECT_EQ(presses[i].keysym, kCases[i].sym) << kCases[i].code;
    }
    // Pins the number itself, 115 + 8 in the Linux key codes; the lookups above would agree with
    // wherever the keysym happened to be.
    EXPECT_EQ(keycodeOf(XF86XK_AudioRaiseVolume), 123);
    EXPECT_TRUE(noKeyDown());
}

// The tap makes the sink press Control by itself. If that were still down when Mute goes out in
// the same batch, clients would see Control+Mute.
TEST_F(X11SinkTest, MediaKeyAfterACommandTapCarriesNoControl) {
    key(8, down, flag::command);
    key(8, up, flag::command);
    media(7);
    send();
    ASSERT_TRUE(recorder->waitFor([&](auto&) {
        for (auto& e : recorder->only(Kind::keyPress))
            if (e.keysym == XF86XK_AudioMute)
                return true;
        return false;
    }));
    // The wait above has already made sure that there is a Mute press, so this loop cannot pass by
    // finding none.
    for (const auto& e : recorder->only(Kind::keyPress))
        if (e.keysym == XF86XK_AudioMute) {
            EXPECT_EQ(e.state & ControlMask, 0u);
        }
}

TEST_F(X11SinkTest, OurRepeatsAreDroppedForTheServersOwn) {
    key(0, down);
    // The trailing 1 marks a repeat. Press and release leave in one batch, so the server has no
    // time to start repeating by itself and one press must remain.
    for (int i = 0; i < 3; ++i) sink->postKey(0, down, 0, std::nullopt, 1);
    key(0, up);
    send();
    ASSERT_TRUE(recorder->waitForCount(Kind::keyRelease, 1));
    recorder->pump();
    EXPECT_EQ(recorder->only(Kind::keyPress).size(), 1u);
}

// Hears the sink's news as the guardian would.
struct HeldNews : XHeldInputWatcher {
    bool held(const std::string& display, const XHeldInput& input) override {
        // Stores copies in the order they came: back() is the latest state told, and the size is
        // the number of reports.
        heard.emplace_back(display, input);
        return true;
    }
    std::vector<std::pair<std::string, XHeldInput>> heard;
};

// Takes X numbers, not mac ones: heldOf({50, 38}, {1}) is Shift_L, A and the left button. Empty
// lists give the state with nothing held.
XHeldInput heldOf(std::initializer_list<unsigned> keycodes,
                  std::initializer_list<unsigned> buttons) {
    XHeldInput h;
    for (auto k : keycodes) h.keycodes.set(k);
    for (auto b : buttons) h.buttons.set(b);
    return h;
}

TEST_F(X11SinkTest, TheGuardianHearsWhatIsHeldWithEachBatch) {
    HeldNews news;
    // A second sink on the fixture's queue, so send() flushes it too.
    auto guarded = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str(), &news);
    ASSERT_TRUE(guarded);
    const struct {
        const char* step;
        std::function<void()> post;
        XHeldInput held;
    } kSteps[] = {
        {"Shift, A and the left button down",
         [&] {
             guarded->postKey(56, down, flag::shift, kFlagsChanged, std::nullopt);
             guarded->postKey(0, down, flag::shift, std::nullopt, std::nullopt);
             guarded->postMouse(EventType::leftMouseDown, {20, 20}, MouseButton::left, {},
                                flag::shift);
         },
         heldOf({50, 38}, {1})},
        {"A up, the right button down",
         [&] {
             guarded->postKey(0, up, flag::shift, std::nullopt, std::nullopt);
             guarded->postMouse(EventType::rightMouseDown, {20, 20}, MouseButton::right, {},
                                flag::shift);
         },
         heldOf({50}, {1, 3})},
        // A text tap and a click are over within their batch: no news.
        {"typing and a wheel click",
         [&] {
             guarded->postUnicode(down, u"x");
             guarded->postScroll(50, 0, flag::shift);
         },
         heldOf({50}, {1, 3})},
        {"the sink goes", [&] { guarded.reset(); }, XHeldInput{}},
    };
    // The steps build on each other: Shift and the left button stay down from the first one until
    // the sink goes.
    for (const auto& s : kSteps) {
        s.post();
        send();
        // A step without news leaves the last report in place, and that must still match what is
        // held.
        ASSERT_FALSE(news.heard.empty()) << s.step;
        EXPECT_EQ(news.heard.back().first, xvfb->display()) << s.step;
        EXPECT_EQ(news.heard.back().second, s.held) << s.step;
    }
    // Only changes are told: each press that adds to what it knows (Shift, A, the left
    // button, the right button), and the end.
    EXPECT_EQ(news.heard.size(), 5u);
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, TheGuardianHearsOfAPressBeforeTheServerHasIt) {
    // Xlib sends its buffer by itself when it fills: a long batch puts its first press on
    // the server before the batch ends.
    struct Watcher : XHeldInputWatcher {
        XRecorder* server = nullptr;
        // One entry for each report that includes Shift, taken from the server inside the
        // callback, before the sink goes on.
        std::vector<bool> alreadyDown;  // Shift_L on the server as the news came
        bool held(const std::string&, const XHeldInput& input) override {
            if (input.keycodes.test(50))
                alreadyDown.push_back(server->keymap()[50 / 8] & (1 << (50 % 8)));
            return true;
        }
    } watcher;
    // Set before the sink exists, as the callback uses the pointer without checking it.
    watcher.server = recorder.get();
    auto guarded = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str(), &watcher);
    ASSERT_TRUE(guarded);
    guarded->postKey(56, down, flag::shift, kFlagsChanged, std::nullopt);
    // 150000 pixels make 3000 clicks, each a press and a release. That overfills Xlib's buffer
    // while the batch is still being written, so Shift would already be down if the report came at
    // the end.
    guarded->postScroll(3000 * 50, 0, flag::shift);  // 6000 requests
    send();
    ASSERT_FALSE(watcher.alreadyDown.empty());
    // The first report counts: Shift must still be up on the server when it comes.
    EXPECT_FALSE(watcher.alreadyDown.front());
    guarded->postKey(56, up, 0, kFlagsChanged, std::nullopt);
    send();
    guarded.reset();
    EXPECT_TRUE(noKeyDown());
}

TEST_F(X11SinkTest, NothingStaysDownAfterReleasesOrShutdown) {
    modifier(56, down, flag::shift);
    modifier(58, down, flag::shift | flag::option);
    key(0, down, flag::shift | flag::option);
    // No Command key goes down here, so the modifier the sink presses for this key is one more
    // thing that it has to let go of by itself.
    key(8, down, flag::command);
    sink->postSystemDefined(0xa00, 8, (16 << 16) | 0xa00, -1);
    sink->postMouse(EventType::rightMouseDown, {50, 50}, MouseButton::right, {}, 0);
    send();
    // Makes sure that keys and buttons really are down first; otherwise the checks after the reset
    // would pass without proving anything.
    ASSERT_TRUE(recorder->waitFor([&](auto&) { return !noKeyDown() && recorder->buttons() != 0; }));
    // From here sync() does nothing, so the releases must have reached the server by the time the
    // destructor returns.
    sink.reset();
    EXPECT_TRUE(noKeyDown());
    EXPECT_EQ(recorder->buttons(), 0u);
}

}  // namespace
}  // namespace nivlet
