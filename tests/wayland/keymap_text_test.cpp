#include "platform/wayland/keymap_text.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace nivlet {

void PrintTo(const KeyChord& c, std::ostream* os) {
    *os << "key " << c.key << " held {";
    for (auto h : c.held) *os << " " << h;
    *os << " }";
}

namespace {

struct ChordCase {
    const char* layout;
    const char* variant;
    KeyLocks locks;
    std::optional<unsigned> group;
    char32_t character;
    std::optional<KeyChord> expected;
};

KeyChord chord(std::uint16_t key, std::vector<std::uint16_t> held = {}) {
    return KeyChord{key, std::move(held)};
}

TEST(KeymapText, FindsTheKeysThatTypeEachCharacterOnTheLayout) {
    const KeyLocks none{}, caps{true, false}, num{false, true};
    const std::vector<ChordCase> cases = {
        {"us", "", none, 0, U'a', chord(KEY_A)},
        {"us", "", none, 0, U'A', chord(KEY_A, {KEY_LEFTSHIFT})},
        {"us", "", none, 0, U'1', chord(KEY_1)},
        // The main block's key, not the keypad's (a terminal may give the keypad other
        // meanings).
        {"us", "", none, 0, U'*', chord(KEY_8, {KEY_LEFTSHIFT})},
        {"us", "", none, 0, U'\n', chord(KEY_ENTER)},
        {"us", "", none, 0, U'\t', chord(KEY_TAB)},
        {"us", "", none, 0, U' ', chord(KEY_SPACE)},
        {"us", "", none, 0, U'é', std::nullopt},
        {"us", "", none, 0, U'☺', std::nullopt},
        // Caps Lock on: Shift gives the small letter, digits stay.
        {"us", "", caps, 0, U'a', chord(KEY_A, {KEY_LEFTSHIFT})},
        {"us", "", caps, 0, U'A', chord(KEY_A)},
        {"us", "", caps, 0, U'1', chord(KEY_1)},
        {"us", "", num, 0, U'7', chord(KEY_7)},
        // Positions differ by layout; the third level comes from AltGr.
        {"de", "", none, 0, U'z', chord(KEY_Y)},
        {"de", "", none, 0, U'ö', chord(KEY_SEMICOLON)},
        {"de", "", none, 0, U'@', chord(KEY_Q, {KEY_RIGHTALT})},
        {"de", "", none, 0, U'€', chord(KEY_E, {KEY_RIGHTALT})},
        {"fr", "", none, 0, U'1', chord(KEY_1, {KEY_LEFTSHIFT})},
        {"fr", "", none, 0, U'é', chord(KEY_2)},
        // A dead key never stands in for its character: the apostrophe is on AltGr.
        {"us", "intl", none, 0, U'\'', chord(KEY_APOSTROPHE, {KEY_RIGHTALT})},
        {"us", "intl", none, 0, U'é', chord(KEY_E, {KEY_RIGHTALT})},
        // The second layout of a keymap, when it is the active one.
        {"us,ru", "", none, 1, U'ж', chord(KEY_SEMICOLON)},
        {"us,ru", "", none, 0, U'ж', std::nullopt},
        {"us,ru", "", none, 1, U'a', std::nullopt},
        {"us", "", none, 3, U'a', std::nullopt},  // no such layout
        // The active layout unknown: only what every layout types on the same keys.
        {"us,ru", "", none, std::nullopt, U'1', chord(KEY_1)},
        {"us,ru", "", none, std::nullopt, U' ', chord(KEY_SPACE)},
        {"us,ru", "", none, std::nullopt, U'a', std::nullopt},
        {"us,ru", "", none, std::nullopt, U'ж', std::nullopt},
        {"us,ru", "", none, std::nullopt, U'.', std::nullopt},
        {"us", "", none, std::nullopt, U'a', chord(KEY_A)},
    };
    for (const auto& c : cases) {
        auto keymap = KeymapText::fromNames(c.layout, c.variant);
        ASSERT_TRUE(keymap) << c.layout;
        EXPECT_EQ(keymap->chordFor(c.character, c.locks, c.group), c.expected)
            << c.layout << "(" << c.variant << ") U+" << std::hex << unsigned(c.character)
            << " caps " << c.locks.caps << " group " << c.group.value_or(99);
    }
}

TEST(KeymapText, TextKeepsTheCharactersTheLayoutHasAndCountsTheRest) {
    auto keymap = KeymapText::fromNames("us");
    ASSERT_TRUE(keymap);
    const TextChords typed = keymap->chordsFor(U"aé☺B");
    EXPECT_EQ(typed, (TextChords{{chord(KEY_A), chord(KEY_B, {KEY_LEFTSHIFT})}, 2}));
    EXPECT_EQ(keymap->capsLockKey(), std::optional<std::uint16_t>(KEY_CAPSLOCK));
}

TEST(KeymapText, ReadsTheKeymapTextACompositorSendsAndRefusesGarbage) {
    // What a compositor sends is a keymap's own text, with its terminating zero.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{};
    names.layout = "de";
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::string sent = std::string(text) + '\0';
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);

    auto read = KeymapText::fromText(sent);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chordFor(U'ö'), chord(KEY_SEMICOLON));
    EXPECT_EQ(read->chordFor(U'@'), chord(KEY_Q, {KEY_RIGHTALT}));
    EXPECT_FALSE(KeymapText::fromText(std::string("xkb_keymap { garbage") + '\0'));
    EXPECT_FALSE(KeymapText::fromText(""));
}

}  // namespace
}  // namespace nivlet
