/*
 * Checks how Mac key codes, media codes, event flags and characters become Linux key codes, and
 * how KeyState turns a stream of such events into the presses and releases to send. The first
 * tests are plain lookups without state. The KeyState tests each drive one object through a
 * sequence, so every line depends on the ones before it. KeyState keeps what is down: match brings
 * the modifiers to what an event's flags ask for, the key itself then moves, and restore gives
 * back the caller's own modifiers at the end of a batch. The order inside each expected list is
 * part of what is checked.
 */
#include "input/key_codes.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <functional>
#include <set>

#include "input/key_state.h"

namespace nivlet {
namespace {

// Keys are matched by place, not by what is printed on them, so some land on a key of another
// name: Help on Insert, the keypad's Clear on Num Lock, Eisu on Hanja. The Command keys are left
// out of the table because their result depends on the setting.
TEST(KeyCodes, MacKeysLandOnTheKeyInTheSamePlace) {
    const struct {
        std::uint16_t mac;
        std::uint16_t evdev;
        const char* name;
    } kCases[] = {
        {0, KEY_A, "A"},
        {11, KEY_B, "B"},
        {6, KEY_Z, "Z"},
        {16, KEY_Y, "Y"},
        {17, KEY_T, "T"},
        {34, KEY_I, "I"},
        {18, KEY_1, "1"},
        {23, KEY_5, "5"},
        {22, KEY_6, "6"},
        {29, KEY_0, "0"},
        {27, KEY_MINUS, "minus"},
        {24, KEY_EQUAL, "equal"},
        {33, KEY_LEFTBRACE, "["},
        {30, KEY_RIGHTBRACE, "]"},
        {41, KEY_SEMICOLON, "semicolon"},
        {39, KEY_APOSTROPHE, "quote"},
        {42, KEY_BACKSLASH, "backslash"},
        {43, KEY_COMMA, "comma"},
        {47, KEY_DOT, "period"},
        {44, KEY_SLASH, "slash"},
        {50, KEY_GRAVE, "grave"},
        {10, KEY_102ND, "ISO section"},
        {36, KEY_ENTER, "Return"},
        {48, KEY_TAB, "Tab"},
        {49, KEY_SPACE, "Space"},
        {51, KEY_BACKSPACE, "Delete"},
        {117, KEY_DELETE, "Forward Delete"},
        {53, KEY_ESC, "Escape"},
        {114, KEY_INSERT, "Help"},
        {115, KEY_HOME, "Home"},
        {119, KEY_END, "End"},
        {116, KEY_PAGEUP, "Page Up"},
        {121, KEY_PAGEDOWN, "Page Down"},
        {123, KEY_LEFT, "Left"},
        {124, KEY_RIGHT, "Right"},
        {125, KEY_DOWN, "Down"},
        {126, KEY_UP, "Up"},
        {57, KEY_CAPSLOCK, "Caps Lock"},
        {56, KEY_LEFTSHIFT, "Shift"},
        {60, KEY_RIGHTSHIFT, "right Shift"},
        {59, KEY_LEFTCTRL, "Control"},
        {62, KEY_RIGHTCTRL, "right Control"},
        {58, KEY_LEFTALT, "Option"},
        {61, KEY_RIGHTALT, "right Option"},
        {122, KEY_F1, "F1"},
        {120, KEY_F2, "F2"},
        {99, KEY_F3, "F3"},
        {118, KEY_F4, "F4"},
        {96, KEY_F5, "F5"},
        {97, KEY_F6, "F6"},
        {98, KEY_F7, "F7"},
        {100, KEY_F8, "F8"},
        {101, KEY_F9, "F9"},
        {109, KEY_F10, "F10"},
        {103, KEY_F11, "F11"},
        {111, KEY_F12, "F12"},
        {105, KEY_F13, "F13"},
        {107, KEY_F14, "F14"},
        {113, KEY_F15, "F15"},
        {106, KEY_F16, "F16"},
        {64, KEY_F17, "F17"},
        {79, KEY_F18, "F18"},
        {80, KEY_F19, "F19"},
        {90, KEY_F20, "F20"},
        {82, KEY_KP0, "keypad 0"},
        {83, KEY_KP1, "keypad 1"},
        {89, KEY_KP7, "keypad 7"},
        {91, KEY_KP8, "keypad 8"},
        {92, KEY_KP9, "keypad 9"},
        {65, KEY_KPDOT, "keypad ."},
        {67, KEY_KPASTERISK, "keypad *"},
        {69, KEY_KPPLUS, "keypad +"},
        {75, KEY_KPSLASH, "keypad /"},
        {78, KEY_KPMINUS, "keypad -"},
        {76, KEY_KPENTER, "keypad Enter"},
        {81, KEY_KPEQUAL, "keypad ="},
        {71, KEY_NUMLOCK, "keypad Clear"},
        {95, KEY_KPJPCOMMA, "JIS keypad comma"},
        {93, KEY_YEN, "JIS Yen"},
        {94, KEY_RO, "JIS Underscore"},
        {102, KEY_HANJA, "JIS Eisu"},
        {104, KEY_HANGEUL, "JIS Kana"},
        {72, KEY_VOLUMEUP, "volume up"},
        {73, KEY_VOLUMEDOWN, "volume down"},
        {74, KEY_MUTE, "mute"},
    };
    // Each row is asked under both settings, so a change to how Command is handled cannot shift
    // any of these keys unnoticed.
    for (const auto& c : kCases) {
        EXPECT_EQ(evdevKey(c.mac, CommandKey::control), std::optional<std::uint16_t>(c.evdev))
            << c.name;
        EXPECT_EQ(evdevKey(c.mac, CommandKey::super), std::optional<std::uint16_t>(c.evdev))
            << c.name;
    }
}

TEST(KeyCodes, EveryMacKeyHasItsOwnKey) {
    std::set<std::uint16_t> seen;
    int mapped = 0;
    for (std::uint16_t mac = 0; mac < 256; ++mac) {
        // The super setting is needed for the uniqueness check below. Under control, Command (55)
        // and Control (59) both give KEY_LEFTCTRL, and the second insert would fail.
        auto code = evdevKey(mac, CommandKey::super);
        if (!code)
            continue;
        ++mapped;
        EXPECT_TRUE(seen.insert(*code).second) << "mac " << mac << " shares evdev " << *code;
        // An X keycode is the evdev code plus 8 and ends at 255, so 247 is the highest evdev code
        // a Mac key may map to.
        EXPECT_LE(*code + 8, 255) << "beyond X keycodes: mac " << mac;
    }
    // Letters, digits, punctuation, ISO section, F1–F20, arrows, keypad (with Clear, = and
    // the JIS comma), Delete/Forward Delete/Help, Home/End/Page Up/Down,
    // Return/Tab/Space/Escape, 8 modifiers, Caps Lock, 3 sound keys, 4 JIS keys, menu.
    EXPECT_EQ(mapped, 26 + 10 + 11 + 1 + 20 + 4 + 19 + 3 + 4 + 4 + 8 + 1 + 3 + 4 + 1);
}

// The codes are gaps between mapped keys, Fn (63), and values past the range walked above. Those
// last ones, 500 and 65535, must give no key as well, since a code can be any 16-bit number.
TEST(KeyCodes, FnAndUnusedCodesHaveNoKey) {
    for (std::uint16_t mac : {52, 63, 66, 68, 70, 77, 108, 112, 127, 128, 500, 65535})
        EXPECT_EQ(evdevKey(mac, CommandKey::control), std::nullopt) << mac;
}

// 55 is the left Command key and 54 the right one, and each keeps its side under both settings.
TEST(KeyCodes, CommandIsControlUnlessTheSettingSaysSuper) {
    EXPECT_EQ(evdevKey(55, CommandKey::control), KEY_LEFTCTRL);
    EXPECT_EQ(evdevKey(54, CommandKey::control), KEY_RIGHTCTRL);
    EXPECT_EQ(evdevKey(55, CommandKey::super), KEY_LEFTMETA);
    EXPECT_EQ(evdevKey(54, CommandKey::super), KEY_RIGHTMETA);

    // Only the exact text "super" switches the setting. Nothing stored, another spelling such as
    // "Super" or a value of another type all fall back to control.
    const struct {
        std::optional<DefaultsValue> stored;
        CommandKey expected;
    } kCases[] = {
        {std::nullopt, CommandKey::control},
        {DefaultsValue{std::string("control")}, CommandKey::control},
        {DefaultsValue{std::string("super")}, CommandKey::super},
        {DefaultsValue{std::string("Super")}, CommandKey::control},
        {DefaultsValue{true}, CommandKey::control},
    };
    for (const auto& c : kCases) {
        MemoryDefaults defaults;
        // The first row stores nothing, so that the fallback for a missing entry is reached.
        if (c.stored)
            defaults.set("commandKey", *c.stored);
        EXPECT_EQ(commandKeyFrom(defaults), c.expected);
    }
}

// Media codes are a numbering of their own: 0 is volume up here but the A key among the Mac key
// codes, so the two lookups must not be swapped.
TEST(KeyCodes, MediaCodes) {
    EXPECT_EQ(evdevMediaKey(0), KEY_VOLUMEUP);
    EXPECT_EQ(evdevMediaKey(1), KEY_VOLUMEDOWN);
    EXPECT_EQ(evdevMediaKey(7), KEY_MUTE);
    EXPECT_EQ(evdevMediaKey(16), KEY_PLAYPAUSE);
    EXPECT_EQ(evdevMediaKey(17), KEY_NEXTSONG);
    EXPECT_EQ(evdevMediaKey(18), KEY_PREVIOUSSONG);
    // 1 << 16 is 65536, whose low 16 bits are 0. A lookup that narrowed the code before comparing
    // it would take it for volume up.
    for (std::int64_t other : {-1, 2, 3, 8, 15, 19, 1 << 16})
        EXPECT_EQ(evdevMediaKey(other), std::nullopt);
}

// data1 packs three things: the media code from bit 16 up, the state in bits 8 to 15 (0x0a down,
// 0x0b up) and a repeat mark in the lowest bit. Play down is thus 0x100a00, which gives code 16
// and down. Any other state or subtype gives no event.
TEST(KeyCodes, MediaKeyEventsAreSubtypeEightDownOrUp) {
    const struct {
        const char* name;
        std::int16_t subtype;
        std::int64_t data1;
        std::optional<MediaKeyEvent> event;
    } kCases[] = {
        {"play down", 8, (16 << 16) | (0x0a << 8), MediaKeyEvent{16, KeyDirection::down}},
        {"mute up", 8, (7 << 16) | (0x0b << 8), MediaKeyEvent{7, KeyDirection::up}},
        {"repeat bit kept out", 8, (0 << 16) | (0x0a << 8) | 1,
         MediaKeyEvent{0, KeyDirection::down}},
        {"another state", 8, (16 << 16) | (0x0c << 8), std::nullopt},
        {"another subtype", 7, (16 << 16) | (0x0a << 8), std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(mediaKeyEvent(c.subtype, c.data1), c.event) << c.name;
}

TEST(KeyCodes, FlagsAskForModifiers) {
    // With Command as Control, four flags ask for only three modifiers, because command and
    // control fall on the same bit. With super they stay four.
    const auto all = flag::shift | flag::control | flag::option | flag::command;
    EXPECT_EQ(modifiersFor(all, CommandKey::control),
              bit(Modifier::shift) | bit(Modifier::control) | bit(Modifier::alt));
    EXPECT_EQ(modifiersFor(all, CommandKey::super), bit(Modifier::shift) | bit(Modifier::control) |
                                                        bit(Modifier::alt) | bit(Modifier::super));
    // These two flags describe the key, not a modifier to hold, so they must not cause any press.
    EXPECT_EQ(modifiersFor(flag::numericPad | flag::secondaryFn, CommandKey::super), 0);
    EXPECT_EQ(modifierOf(KEY_RIGHTMETA), Modifier::super);
    // Caps Lock is a toggle; counted as a modifier, it would be pressed or released to match
    // flags.
    EXPECT_EQ(modifierOf(KEY_CAPSLOCK), std::nullopt);
}

// A stroke is a key and whether Shift goes with it, on the US layout. Tab has one, but newline,
// the delete character, zero and anything beyond ASCII have none, so a caller must be ready for an
// empty result.
TEST(KeyCodes, UsStrokes) {
    EXPECT_EQ(usKeyStroke(U'a'), (KeyStroke{KEY_A, false}));
    EXPECT_EQ(usKeyStroke(U'Q'), (KeyStroke{KEY_Q, true}));
    EXPECT_EQ(usKeyStroke(U'?'), (KeyStroke{KEY_SLASH, true}));
    EXPECT_EQ(usKeyStroke(U'`'), (KeyStroke{KEY_GRAVE, false}));
    EXPECT_EQ(usKeyStroke(U' '), (KeyStroke{KEY_SPACE, false}));
    EXPECT_EQ(usKeyStroke(U'\t'), (KeyStroke{KEY_TAB, false}));
    for (char32_t c : {U'é', U'€', U'\n', char32_t(0x7f), char32_t(0)})
        EXPECT_EQ(usKeyStroke(c), std::nullopt);
    // The range is printable ASCII, 0x20 to 0x7e: none of its 95 characters may lack a stroke.
    for (char32_t c = 0x20; c < 0x7f; ++c) EXPECT_TRUE(usKeyStroke(c)) << int(c);
}

using Changes = KeyState::Changes;
constexpr auto down = KeyDirection::down;
constexpr auto up = KeyDirection::up;

// Tells apart the two reasons a modifier can be down: Shift is set by the caller, Control is
// pressed by match for one shortcut. Only the first is owed back afterwards.
TEST(KeyState, PressesMissingModifiersAndPutsThemBack) {
    KeyState keys(CommandKey::control);
    keys.set(KEY_LEFTSHIFT, down);  // the caller holds Shift
    // ⌘C with Shift held: Control comes in, Shift stays.
    EXPECT_EQ(keys.match(flag::command | flag::shift), (Changes{{KEY_LEFTCTRL, down}}));
    // match has already recorded the Control it pressed, so the same flags again need no change.
    EXPECT_EQ(keys.match(flag::command | flag::shift), Changes{});
    // Text (no flags) lets go of both for the moment.
    EXPECT_EQ(keys.match(EventFlags{0}), (Changes{{KEY_LEFTSHIFT, up}, {KEY_LEFTCTRL, up}}));
    // Shift returns because the caller still holds it. Control does not: match had brought it in,
    // and pressing it again would leave it stuck.
    EXPECT_EQ(keys.restore(), (Changes{{KEY_LEFTSHIFT, down}}));
    // Restoring settles the debt, so a second call has nothing to send.
    EXPECT_EQ(keys.restore(), Changes{});
}

TEST(KeyState, LetsGoBeforeItPresses) {
    KeyState keys(CommandKey::control);
    // Control is down through match alone here; no caller holds it.
    keys.match(flag::control);
    // Never Control+Shift on the way from one to the other.
    EXPECT_EQ(keys.match(flag::shift), (Changes{{KEY_LEFTCTRL, up}, {KEY_LEFTSHIFT, down}}));
}

// A modifier counts as held whichever side it is on, so the right Meta key satisfies the command
// flag and no left one is pressed beside it.
TEST(KeyState, RightHandModifierCountsAndOwnKeyIsLeftAlone) {
    KeyState keys(CommandKey::super);
    keys.set(KEY_RIGHTMETA, down);
    EXPECT_EQ(keys.match(flag::command), Changes{});
    // The second argument names the modifier that the event's own key is. Option is asked for and
    // is not down, yet match leaves it alone, since the key's own press is about to follow and
    // would otherwise be sent twice.
    EXPECT_EQ(keys.match(flag::command | flag::option, Modifier::alt), Changes{});
    // The key let go, and later put back, is the right one that is really down, not the left one
    // match would press by itself.
    EXPECT_EQ(keys.match(EventFlags{0}), (Changes{{KEY_RIGHTMETA, up}}));
    EXPECT_EQ(keys.restore(), (Changes{{KEY_RIGHTMETA, down}}));
}

// The code given at the press is remembered until the release. If the release were looked up anew,
// it would send Meta up and leave Control held down. The new setting takes effect at the next
// press.
TEST(KeyState, ReleaseUsesThePressedCodeAfterASettingChange) {
    KeyState keys(CommandKey::control);
    EXPECT_EQ(keys.keyFor(55, down), KEY_LEFTCTRL);
    keys.setCommandKey(CommandKey::super);
    EXPECT_EQ(keys.keyFor(55, up), KEY_LEFTCTRL);
    EXPECT_EQ(keys.keyFor(55, down), KEY_LEFTMETA);
}

// Control is already held when match asks for Shift and Control, so only Shift is added. The
// modifiers then go in reverse order of their presses, after the ordinary key, so that C is never
// down without the modifiers it was pressed with.
TEST(KeyState, ReleaseAllLetsGoOfKeysThenModifiersLastFirst) {
    KeyState keys(CommandKey::control);
    keys.set(KEY_LEFTCTRL, down);
    keys.set(KEY_C, down);
    keys.match(flag::shift | flag::control);
    EXPECT_EQ(keys.releaseAll(), (Changes{{KEY_C, up}, {KEY_LEFTSHIFT, up}, {KEY_LEFTCTRL, up}}));
    EXPECT_FALSE(keys.isDown(KEY_LEFTCTRL));
    // Releasing everything also forgets what the caller held; otherwise restore would press
    // Control again with nobody left to release it.
    EXPECT_EQ(keys.restore(), Changes{});
}

// The steps share one KeyState and lean on each other: the release of C finds the Control that its
// press brought in, and the play key finds the Shift set by the flags change.
TEST(KeyState, AKeyEventMatchesItsFlagsThenMovesItsKeyOnce) {
    constexpr std::uint16_t kMacC = 8, kMacShift = 56;
    // Both are packed as in the media test above: code 16 with state 0x0a for down and 0x0b for
    // up.
    constexpr std::int64_t kPlay = (16 << 16) | (0x0a << 8), kPlayUp = (16 << 16) | (0x0b << 8);
    KeyState keys(CommandKey::control);
    const struct {
        const char* what;
        std::function<Changes()> event;
        Changes changes;
    } kSteps[] = {
        {"⌘C down: Control first",
         [&] { return keys.keyEvent(kMacC, down, flag::command, EventType::keyDown, 0); },
         {{KEY_LEFTCTRL, down}, {KEY_C, down}}},
        {"our own repeat", [&] { return keys.keyEvent(kMacC, down, flag::command, {}, 1); }, {}},
        {"down again, already down",
         [&] { return keys.keyEvent(kMacC, down, flag::command, {}, 0); },
         {}},
        {"C up without flags: Control goes first",
         [&] { return keys.keyEvent(kMacC, up, EventFlags{0}, EventType::keyUp, 0); },
         {{KEY_LEFTCTRL, up}, {KEY_C, up}}},
        {"Shift as a flags change: no matching, only the key",
         [&] { return keys.keyEvent(kMacShift, down, EventFlags{0}, EventType::flagsChanged, {}); },
         {{KEY_LEFTSHIFT, down}}},
        {"a key without a code",
         [&] { return keys.keyEvent(500, down, EventFlags{0}, {}, {}); },
         {}},
        {"play down with no flags: Shift lets go for it",
         [&] { return keys.mediaKey(EventFlags{0}, 8, kPlay); },
         {{KEY_LEFTSHIFT, up}, {KEY_PLAYPAUSE, down}}},
        {"play down again", [&] { return keys.mediaKey(EventFlags{0}, 8, kPlay); }, {}},
        {"another subtype", [&] { return keys.mediaKey(EventFlags{0}, 7, kPlayUp); }, {}},
        {"play up",
         [&] { return keys.mediaKey(EventFlags{0}, 8, kPlayUp); },
         {{KEY_PLAYPAUSE, up}}},
    };
    // Each event runs only here, in table order, so moving a row or dropping one changes what the
    // later rows should give.
    for (const auto& step : kSteps) EXPECT_EQ(step.event(), step.changes) << step.what;
    // The caller's Shift comes back at the end of the batch.
    EXPECT_EQ(keys.restore(), (Changes{{KEY_LEFTSHIFT, down}}));
}

}  // namespace
}  // namespace nivlet
