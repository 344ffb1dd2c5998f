// Keys, modifiers, repeat, text and media keys, on the manual clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "input_fixture.h"

namespace nivlet {
namespace {

constexpr EventFlags kShift = flag::shift;
constexpr EventFlags kCommand = flag::command;
constexpr EventFlags kFn = flag::secondaryFn;
constexpr EventFlags kPad = flag::numericPad;

// --- Held keys and modifiers ---

TEST(HeldKeys, ShiftAPostsFlagsChangedAroundTheLetter) {
    // Key 56 is the left Shift and key 0 is A. A modifier's press already carries its own flag,
    // while its release carries what is still held, here nothing.
    InputFixture f;
    f.keyboard.setKey(56, true);
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(0, false);
    f.keyboard.setKey(56, false);
    EXPECT_EQ(f.calls(), (std::vector<Call>{
                             flagsChanged(56, KeyDirection::down, kShift),
                             keyEvent(0, KeyDirection::down, kShift),
                             keyEvent(0, KeyDirection::up, kShift),
                             flagsChanged(56, KeyDirection::up, 0),
                         }));
    EXPECT_EQ(f.keyboard.heldFlags(), 0u);
}

TEST(HeldKeys, EachModifierKeySetsItsFlag) {
    const struct {
        std::uint16_t key;
        EventFlags flag;
    } kCases[] = {
        {54, flag::command}, {55, flag::command}, {56, flag::shift},  {58, flag::option},
        {59, flag::control}, {60, flag::shift},   {61, flag::option}, {62, flag::control},
    };
    // Left and right keys give the same flag, and both go out as flagsChanged with their own key
    // code, so the side is still visible to the receiver.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        InputFixture f;
        f.keyboard.setKey(c.key, true);
        EXPECT_EQ(f.keyboard.heldFlags(), c.flag);
        f.keyboard.setKey(c.key, false);
        EXPECT_EQ(f.calls(), (std::vector<Call>{flagsChanged(c.key, KeyDirection::down, c.flag),
                                                flagsChanged(c.key, KeyDirection::up, 0)}));
        EXPECT_FALSE(f.keyboard.repeating());
    }
}

TEST(HeldKeys, CapsLockIsAnOrdinaryKey) {
    InputFixture f;
    f.keyboard.setKey(57, true);
    // Holding Caps Lock adds no flag, so letters pressed meanwhile are not marked as shifted by
    // it.
    EXPECT_EQ(f.keyboard.heldFlags(), 0u);
    EXPECT_EQ(f.calls(), (std::vector<Call>{keyEvent(57, KeyDirection::down, 0)}));
}

TEST(HeldKeys, TheOtherShiftKeepsTheFlag) {
    InputFixture f;
    f.keyboard.setKey(56, true);
    f.keyboard.setKey(60, true);
    // The flag belongs to both Shift keys together. Releasing 56 while 60 is down posts an up
    // event that still carries Shift; clearing the flag here would end the modifier too early.
    f.keyboard.setKey(56, false);
    EXPECT_EQ(f.keyboard.heldFlags(), kShift);
    f.keyboard.setKey(60, false);
    EXPECT_EQ(f.keyboard.heldFlags(), 0u);
    EXPECT_EQ(f.calls(), (std::vector<Call>{
                             flagsChanged(56, KeyDirection::down, kShift),
                             flagsChanged(60, KeyDirection::down, kShift),
                             flagsChanged(56, KeyDirection::up, kShift),
                             flagsChanged(60, KeyDirection::up, 0),
                         }));
}

TEST(HeldKeys, ModifiersCombine) {
    InputFixture f;
    f.keyboard.setKey(55, true);
    f.keyboard.setKey(58, true);
    f.keyboard.setKey(8, true);
    // Key 8 is C, pressed with Command (55) and Option (58) held, so its flags are the union of
    // both.
    EXPECT_EQ(f.sink.only<Key>().back(), keyEvent(8, KeyDirection::down, kCommand | flag::option));
    f.keyboard.setKey(55, false);
    EXPECT_EQ(f.sink.only<Key>().back(), flagsChanged(55, KeyDirection::up, flag::option));
}

TEST(HeldKeys, ResentPressesAndUnmatchedReleasesPostNothing) {
    InputFixture f;
    // A release without a press must stay silent, or the system would see an up event for a key
    // that never went down.
    f.keyboard.setKey(0, false);
    f.keyboard.setKey(56, false);
    EXPECT_TRUE(f.calls().empty());
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(56, true);
    // Drops the two real presses, so anything recorded from here on comes from the resent ones.
    f.sink.clear();
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(56, true);
    EXPECT_TRUE(f.calls().empty());
    // A resent press must not enter the list twice, or one release would leave a copy behind. The
    // list keeps press order, modifiers included.
    EXPECT_EQ(f.keyboard.heldKeys(), (std::vector<std::uint16_t>{0, 56}));
}

TEST(HeldKeys, FunctionKeyFlagsOnPressAndRelease) {
    // 95 and 127 sit right next to codes that add flags and must add none themselves. The arrows,
    // such as 123 and 126, add the keypad flag as well as Fn.
    const struct {
        std::uint16_t key;
        EventFlags extra;
    } kCases[] = {
        {95, 0}, {96, kFn}, {122, kFn}, {123, kFn | kPad}, {126, kFn | kPad}, {127, 0}, {36, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        InputFixture f;
        // Shift is held so that the extra flags are seen to join the held ones rather than replace
        // them. It also accounts for the first of the three events.
        f.keyboard.setKey(56, true);
        f.keyboard.setKey(c.key, true);
        f.keyboard.setKey(c.key, false);
        const auto keys = f.sink.only<Key>();
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[1], keyEvent(c.key, KeyDirection::down, kShift | c.extra));
        EXPECT_EQ(keys[2], keyEvent(c.key, KeyDirection::up, kShift | c.extra));
    }
}

TEST(HeldKeys, KeyLandsAfterRelativeMotionInFlight) {
    InputFixture f;
    // This sets a goal that the frame loop would ease towards. The clock is not advanced, so the
    // move to 520 (500 + 20) is posted by setKey itself, ahead of the key. Otherwise the key could
    // land while the cursor is still short of its goal.
    f.pointer.moveBy(20, 0);
    f.keyboard.setKey(49, true);
    ASSERT_EQ(f.calls().size(), 2u);
    EXPECT_EQ(std::get<Mouse>(f.calls()[0]).location, (Point{520, 500}));
    EXPECT_EQ(f.calls()[1], Call(keyEvent(49, KeyDirection::down, 0)));
}

TEST(HeldKeys, HeldModifiersApplyToPointerEvents) {
    InputFixture f;
    f.keyboard.setKey(55, true);
    f.keyboard.setKey(56, true);
    f.sink.clear();
    f.buttons.click(MouseButton::left, std::nullopt);
    f.pointer.moveBy(10, 0);
    // Lets the frame loop run, so that the check covers the eased moves as well as the click.
    f.queue.advance(0.1);
    for (const auto& m : f.sink.only<Mouse>()) EXPECT_EQ(m.heldFlags, kCommand | kShift);
}

// --- Taps ---

TEST(TapKey, ModifierByteAndFunctionKeyFlags) {
    // In the modifier byte 0x01 and 0x10 both mean Command, 0x02 Shift, 0x04 Option and 0x08
    // Control. The top three bits are ignored, so 0xE0 gives no flags. Flags that belong to the
    // key are added on top: 123 with 0x01 gives Command, keypad and Fn.
    const struct {
        std::uint16_t key;
        std::uint8_t modifiers;
        EventFlags flags;
    } kCases[] = {
        {123, 0x01, kCommand | kPad | kFn},
        {0, 0x00, 0},
        {0, 0x10, kCommand},
        {0, 0x02, kShift},
        {0, 0x04, flag::option},
        {0, 0x08, flag::control},
        {0, 0x1F, kCommand | kShift | flag::option | flag::control},
        {0, 0xE0, 0},
        {122, 0x00, kFn},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << " / " << int(c.modifiers));
        InputFixture f;
        f.keyboard.tapKey(c.key, c.modifiers);
        // The modifiers travel as flags on the two key events. No flagsChanged is posted for them,
        // and nothing counts as held afterwards.
        EXPECT_EQ(f.calls(), (std::vector<Call>{keyEvent(c.key, KeyDirection::down, c.flags),
                                                keyEvent(c.key, KeyDirection::up, c.flags)}));
        EXPECT_TRUE(f.keyboard.heldKeys().empty());
        EXPECT_EQ(f.keyboard.heldFlags(), 0u);
    }
}

TEST(TapKey, AddsToHeldModifiersWithoutChangingThem) {
    InputFixture f;
    f.keyboard.setKey(56, true);
    f.sink.clear();
    // Command joins the held Shift for this one tap and is gone from the held flags right after
    // it.
    f.keyboard.tapKey(0, 0x01);
    EXPECT_EQ(f.sink.only<Key>().front(), keyEvent(0, KeyDirection::down, kShift | kCommand));
    EXPECT_EQ(f.keyboard.heldFlags(), kShift);
    f.queue.advance(1);
    // A tap never repeats.
    EXPECT_EQ(f.sink.only<Key>().size(), 2u);
}

// --- Repeat ---

// Queue times (relative to the press) at which repeats of |key| were posted.
std::vector<double> repeatTimes(InputFixture& f, std::uint16_t key, double duration) {
    // The clock moves in steps of half a millisecond and each repeat is noted at the end of the
    // step in which it fired, so a time can be up to 0.5 ms late.
    std::vector<double> times;
    const double start = f.queue.now();
    const double step = 0.0005;
    for (int i = 0; i * step < duration; ++i) {
        // Looking just at calls added during this step keeps a repeat from being counted twice.
        const std::size_t before = f.calls().size();
        f.queue.advance(step);
        for (std::size_t c = before; c < f.calls().size(); ++c) {
            const auto* k = std::get_if<Key>(&f.calls()[c]);
            if (k && k->keyCode == key && k->autorepeat)
                times.push_back(f.queue.now() - start);
        }
    }
    return times;
}

TEST(KeyRepeat, FollowsTheSystemTimingWithFloors) {
    // Too short a delay is raised to 0.1 s and too short an interval to 0.015 s. The first row
    // meets both floors; the last one, with an interval of 0, would otherwise repeat without
    // pause.
    const struct {
        double delay, interval;
        double first, every;
    } kCases[] = {
        {0.05, 0.005, 0.1, 0.015},
        {0.5, 0.033, 0.5, 0.033},
        {0.25, 0.0, 0.25, 0.015},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.delay << " / " << c.interval);
        InputFixture f(timing(0.5, c.delay, c.interval));
        f.keyboard.setKey(0, true);
        // The window holds the first repeat and ten more, plus a little slack for rounding. For
        // the second row that is 0.5 + 10 × 0.033 + 0.0002 = 0.8302 s, well before the twelfth
        // repeat at 0.863 s.
        const auto times = repeatTimes(f, 0, c.first + 10 * c.every + 0.0002);
        ASSERT_EQ(times.size(), 11u);
        for (std::size_t i = 0; i < times.size(); ++i) {
            // The tolerance is one step of repeatTimes plus a small margin.
            EXPECT_NEAR(times[i], c.first + static_cast<double>(i) * c.every, 0.0006) << i;
        }
    }
}

TEST(KeyRepeat, RepeatsCarryAutorepeatAndCurrentFlags) {
    InputFixture f(timing(0.5, 0.1, 0.02));
    f.keyboard.setKey(124, true);  // right arrow
    f.queue.advance(0.1);
    // Shift goes down between the repeats at 0.1 s and 0.12 s. The second one carries it, so flags
    // are worked out anew for each repeat rather than saved at the press, and the modifier does
    // not interrupt the repeat.
    f.keyboard.setKey(56, true);
    f.queue.advance(0.02);
    const auto keys = f.sink.only<Key>();
    EXPECT_EQ(keys, (std::vector<Key>{
                        keyEvent(124, KeyDirection::down, kFn | kPad),
                        {124, KeyDirection::down, kFn | kPad, std::nullopt, 1},
                        flagsChanged(56, KeyDirection::down, kShift),
                        {124, KeyDirection::down, kShift | kFn | kPad, std::nullopt, 1},
                    }));
}

TEST(KeyRepeat, StopsOnReleaseAndMovesToTheNewestKey) {
    InputFixture f(timing(0.5, 0.1, 0.02));
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(1, true);  // takes over the repeat
    EXPECT_EQ(f.keyboard.repeating(), 1);
    // Key 0 is still held here and the 0.1 s delay passes, yet it must stay quiet: one key repeats
    // at a time.
    auto times = repeatTimes(f, 0, 0.3);
    EXPECT_TRUE(times.empty());
    f.keyboard.setKey(0, false);  // not the repeating key: the repeat goes on
    EXPECT_EQ(f.keyboard.repeating(), 1);
    f.keyboard.setKey(1, false);
    EXPECT_FALSE(f.keyboard.repeating());
    f.sink.clear();
    // Long enough for many repeats at 0.1 s and 0.02 s, had the timer survived the release.
    f.queue.advance(1);
    EXPECT_TRUE(f.calls().empty());
}

TEST(KeyRepeat, ModifiersDoNotRepeat) {
    InputFixture f(timing(0.5, 0.1, 0.02));
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(56, true);  // a modifier press does not take the repeat over
    EXPECT_EQ(f.keyboard.repeating(), 0);
    // Key 0 goes on repeating during this time; repeatTimes counts events of key 56 alone.
    EXPECT_EQ(repeatTimes(f, 56, 0.3).size(), 0u);
}

TEST(KeyRepeat, ARepeatForAKeyNoLongerHeldStopsItself) {
    InputFixture f(timing(0.5, 0.1, 0.02));
    f.keyboard.setKey(0, true);
    // Emptying the list posts no release and does not cancel the repeat. When the repeat falls due
    // at 0.1 s it has to find its key missing, post nothing and end itself.
    KeyboardProbe(f.keyboard)
        .heldKeys()
        .clear();  // as if the key went away behind the repeat's back
    f.sink.clear();
    f.queue.advance(0.5);
    EXPECT_TRUE(f.calls().empty());
    EXPECT_FALSE(f.keyboard.repeating());
}

TEST(KeyRepeat, EndsWithItsKeyboard) {
    InputFixture f(timing(0.5, 0.1, 0.02));
    // A second keyboard on the same queue and sink, held by pointer so that it can be destroyed
    // while the queue lives on.
    auto keyboard =
        std::make_unique<Keyboard>(f.queue, f.sink, f.pointer, f.held, timing(0.5, 0.1, 0.02));
    keyboard->setKey(0, true);
    // A repeat still waiting in the queue must not run after this, as it would reach into a
    // destroyed object.
    keyboard.reset();
    // Cleared after the reset, so events posted during destruction do not count; the test is about
    // later repeats.
    f.sink.clear();
    f.queue.advance(1);
    EXPECT_TRUE(f.calls().empty());
}

// --- Releasing keys ---

TEST(ReleaseKeys, OrdinaryKeysBeforeModifiers) {
    InputFixture f;
    f.keyboard.setKey(55, true);  // Command
    f.keyboard.setKey(8, true);   // C
    f.sink.clear();
    f.keyboard.releaseKeys();
    // C goes up while Command is still down, so its release carries the same flags as its press.
    EXPECT_EQ(f.calls(), (std::vector<Call>{keyEvent(8, KeyDirection::up, kCommand),
                                            flagsChanged(55, KeyDirection::up, 0)}));
}

TEST(ReleaseKeys, EachGroupInPressOrder) {
    InputFixture f;
    // Modifiers and letters are mixed on purpose, to show that they are split into two groups and
    // that each group keeps its press order.
    f.keyboard.setKey(56, true);
    f.keyboard.setKey(0, true);
    f.keyboard.setKey(55, true);
    f.keyboard.setKey(11, true);
    f.keyboard.setKey(60, true);
    f.sink.clear();
    f.keyboard.releaseKeys();
    const EventFlags all = kShift | kCommand;
    // The flags shrink as the modifiers go: releasing 56 changes nothing because 60 is down,
    // releasing 55 leaves Shift, and releasing 60 leaves 0.
    EXPECT_EQ(f.calls(), (std::vector<Call>{
                             keyEvent(0, KeyDirection::up, all),
                             keyEvent(11, KeyDirection::up, all),
                             flagsChanged(56, KeyDirection::up, all),  // right Shift still down
                             flagsChanged(55, KeyDirection::up, kShift),
                             flagsChanged(60, KeyDirection::up, 0),
                         }));
    EXPECT_TRUE(f.keyboard.heldKeys().empty());
    EXPECT_EQ(f.keyboard.heldFlags(), 0u);
    EXPECT_FALSE(f.keyboard.repeating());
}

TEST(ReleaseKeys, ClearsFlagsEvenWithoutHeldKeys) {
    InputFixture f;
    // Sets the flag directly, with no key behind it. The pointer and buttons share this state, so
    // a flag left over would go on marking their events.
    f.held.flags = kShift;
    f.keyboard.releaseKeys();
    EXPECT_EQ(f.keyboard.heldFlags(), 0u);
    EXPECT_TRUE(f.calls().empty());
}

// --- Text ---

std::vector<Call> unicodePair(std::u16string units) {
    // Both events carry the whole chunk, as UTF-16 units.
    return {Unicode{KeyDirection::down, units}, Unicode{KeyDirection::up, units}};
}

std::vector<Call> returnPair(EventFlags flags = 0) {
    // A line break is typed as the real Return key, code 36, so unlike text it carries flags.
    return {keyEvent(36, KeyDirection::down, flags), keyEvent(36, KeyDirection::up, flags)};
}

std::vector<Call> concat(std::initializer_list<std::vector<Call>> parts) {
    std::vector<Call> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TypeText, ChunksWithoutSplittingCharacters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
    const std::u16string family16 = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string flag =
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators F R, 4 units
    const std::string eAcute = "e\xCC\x81";  // e + combining acute
    std::string eAcutes;
    std::u16string eAcutes16;
    // Eleven letters of two units each make 22. The first ten fill a chunk of 20 exactly and the
    // last goes into a second one.
    for (int i = 0; i < 11; ++i) {
        eAcutes += eAcute;
        eAcutes16 += u"e\u0301";
    }
    // One letter with 24 marks makes a single character of 25 units, more than a chunk can hold.
    std::string longCluster = "a";
    std::u16string longCluster16 = u"a";
    for (int i = 0; i < 24; ++i) {
        longCluster += "\xCC\x88";  // combining diaeresis
        longCluster16 += u"\u0308";
    }

    // A chunk holds up to 20 UTF-16 units and closes early when the next whole character does not
    // fit: 19 letters and an emoji of 2 units would make 21, so the emoji starts a new chunk. The
    // same goes for 15 + 8 and 17 + 4. A line break also closes the chunk. CR LF counts as one
    // break, so "\n\n\r\n\r" reads as LF, LF, CR LF, CR and gives four Returns.
    const struct {
        const char* name;
        std::string text;
        std::vector<Call> expected;
    } kCases[] = {
        {"45 letters", std::string(45, 'x'),
         concat({unicodePair(std::u16string(20, u'x')), unicodePair(std::u16string(20, u'x')),
                 unicodePair(std::u16string(5, u'x'))})},
        {"exactly 20", std::string(20, 'y'), unicodePair(std::u16string(20, u'y'))},
        {"a b LF c d", "ab\ncd", concat({unicodePair(u"ab"), returnPair(), unicodePair(u"cd")})},
        {"CR LF is one Return", "a\r\nb",
         concat({unicodePair(u"a"), returnPair(), unicodePair(u"b")})},
        {"LF CR is two Returns", "\n\r", concat({returnPair(), returnPair()})},
        {"only newlines", "\n\n\r\n\r",
         concat({returnPair(), returnPair(), returnPair(), returnPair()})},
        {"every line break", "\x0B\x0C\xC2\x85\xE2\x80\xA8\xE2\x80\xA9",
         concat({returnPair(), returnPair(), returnPair(), returnPair(), returnPair()})},
        {"tabs are text", "a\tb", unicodePair(u"a\tb")},
        {"surrogate pairs stay whole", std::string(19, 'z') + "\xF0\x9F\x98\x80",
         concat({unicodePair(std::u16string(19, u'z')), unicodePair(u"\U0001F600")})},
        {"emoji sequences stay whole", std::string(15, 'q') + family,
         concat({unicodePair(std::u16string(15, u'q')), unicodePair(family16)})},
        {"flags stay whole", std::string(17, 'w') + flag,
         concat({unicodePair(std::u16string(17, u'w')), unicodePair(u"\U0001F1EB\U0001F1F7")})},
        {"combining marks stay with their letter", eAcutes,
         concat({unicodePair(eAcutes16.substr(0, 20)), unicodePair(eAcutes16.substr(20))})},
        {"a character over 20 units goes alone", "b" + longCluster + "c",
         concat({unicodePair(u"b"), unicodePair(longCluster16), unicodePair(u"c")})},
        {"mixed scripts", "H\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80",
         unicodePair(u"Hé€日😀")},
        {"empty", "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        InputFixture f;
        f.keyboard.typeText(c.text);
        // Comparing the whole list also proves the order and that no empty chunk is posted, for
        // instance between two line breaks.
        EXPECT_EQ(f.calls(), c.expected);
    }
}

TEST(TypeText, ReturnCarriesHeldModifiersButTextDoesNot) {
    InputFixture f;
    f.keyboard.setKey(56, true);
    f.sink.clear();
    f.keyboard.typeText("a\nb");
    // Shift reaches the Return in the middle, while the text around it must arrive as written,
    // whatever is held.
    EXPECT_EQ(f.calls(), concat({unicodePair(u"a"), returnPair(kShift), unicodePair(u"b")}));
}

TEST(TypeText, InvalidUtf8TypesNothing) {
    // In order: a byte that never occurs in UTF-8, a sequence cut off after good text, an overlong
    // form, an encoded surrogate, a value above U+10FFFF, and a stray continuation byte after a
    // NUL.
    const std::string kCases[] = {
        "\xFF",         "ab\xC3",           "\xC0\xAF",
        "\xED\xA0\x80", "\xF4\x90\x80\x80", std::string("a\0b", 3) + "\x80",
    };
    for (const auto& text : kCases) {
        InputFixture f;
        f.keyboard.typeText(text);
        // Even the good "ab" before a broken sequence is not typed, so the text has to be checked
        // as a whole before the first event goes out.
        EXPECT_TRUE(f.calls().empty());
    }
}

TEST(TypeText, ANulCharacterIsText) {
    InputFixture f;
    // The explicit length keeps all three characters; built from the bare literal, the string
    // would end at the NUL.
    f.keyboard.typeText(std::string("a\0b", 3));
    EXPECT_EQ(f.calls(), unicodePair(std::u16string(u"a\0b", 3)));
}

// --- Media keys ---

TEST(MediaKey, SixCodesPassThroughOthersAreIgnored) {
    for (std::uint16_t code : {0, 1, 7, 16, 17, 18}) {
        SCOPED_TRACE(code);
        InputFixture f;
        f.keyboard.mediaKey(code);
        // The code sits above the low 16 bits of the data, and the two events differ in the bits
        // below. For code 16 the data is 0x100A00 and then 0x100B00; for code 0 it is just 0xA00
        // and 0xB00.
        const std::int64_t type = std::int64_t{code} << 16;
        EXPECT_EQ(f.calls(), (std::vector<Call>{SystemDefined{0xA00, 8, type | 0xA00, -1},
                                                SystemDefined{0xB00, 8, type | 0xB00, -1}}));
    }
    // Includes the direct neighbours of accepted codes, such as 2, 6, 8, 15 and 19, and the
    // largest value the parameter can hold.
    for (std::uint16_t code : {2, 3, 6, 8, 15, 19, 20, 255, 65535}) {
        SCOPED_TRACE(code);
        InputFixture f;
        f.keyboard.mediaKey(code);
        EXPECT_TRUE(f.calls().empty());
    }
}

}  // namespace
}  // namespace nivlet
