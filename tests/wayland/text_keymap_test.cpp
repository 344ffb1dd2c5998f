// The keymaps our virtual keyboard uploads, read back with xkbcommon as a client would.
#include "platform/wayland/text_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace nivlet {
namespace {

// A layout's keymap text, compiled as a compositor would from its configuration.
std::string layoutText(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{};
    names.layout = layout;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // A layout that does not compile leaves the text null and the result empty, which fromText
    // refuses, so the caller's assertion catches it.
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string out = text ? text : "";
    // The string from xkbcommon belongs to the caller and was allocated with malloc, so it is
    // freed here, after the copy.
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return out;
}

// A stroke is an evdev key code and whether Shift is held, so '#' on "us" is key 4 with Shift.
// Characters that need any other modifier have no stroke.
TEST(TextKeymap, TheLayoutsOwnCharactersAreOnTheirKeys) {
    using Stroke = TextKeymap::Stroke;
    const struct {
        const char* layout;
        char32_t c;
        std::optional<Stroke> stroke;
    } kCases[] = {
        {"us", U'a', Stroke{30, false}},  {"us", U'A', Stroke{30, true}},
        {"us", U'#', Stroke{4, true}},    {"us", U'\n', Stroke{28, false}},
        {"us", U'\t', Stroke{15, false}}, {"us", 0x08, Stroke{14, false}},
        {"us", U'é', std::nullopt},       {"us", U'1', Stroke{2, false}},  // not the keypad's
        {"de", U'z', Stroke{21, false}},  {"de", U'ä', Stroke{40, false}},
        {"de", U'Ä', Stroke{40, true}},   {"de", U'€', std::nullopt},  // AltGr: a spare's
        {"ru", U'ж', Stroke{39, false}},  {"ru", U'q', std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.layout) + " U+" + std::to_string(unsigned(c.c)));
        auto keymap = TextKeymap::fromText(layoutText(c.layout));
        ASSERT_TRUE(keymap);
        EXPECT_EQ(keymap->layoutStroke(c.c), c.stroke);
    }
}

TEST(TextKeymap, BindingsTypeTheirSymbolsOnSparesAndLeaveTheLayoutAlone) {
    auto keymap = TextKeymap::fromText(layoutText("us"));
    ASSERT_TRUE(keymap);
    const auto& spares = keymap->spares();
    ASSERT_GE(spares.size(), 8u);
    // XKB key codes are evdev codes plus 8 and must stay within 255, so the highest usable spare
    // is 247.
    for (auto code : spares) EXPECT_LE(code + 8, 255);
    // Every spare at once, named by the layout or not.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> bindings;
    // Gives every spare a different character, so a binding that landed on the wrong key would
    // show.
    for (std::size_t i = 0; i < spares.size(); ++i)
        bindings.emplace_back(spares[i], xkb_utf32_to_keysym(0x4e00 + std::uint32_t(i)));
    bindings.emplace_back(spares[0], xkb_utf32_to_keysym(0x1f600));  // beyond the BMP
    // Drops the first binding of spares[0], which the emoji has just replaced, so that each code
    // is bound once.
    bindings.erase(bindings.begin());
    const std::string text = keymap->textWith(bindings);

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* read = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_TRUE(read);
    xkb_state* state = xkb_state_new(read);
    for (const auto& [code, keysym] : bindings)
        EXPECT_EQ(xkb_state_key_get_one_sym(state, code + 8), keysym) << code;
    // The layout's keys and modifiers are what they were.
    EXPECT_EQ(xkb_state_key_get_one_sym(state, 30 + 8), XKB_KEY_a);
    // Evdev 42 is left Shift. With it down the A key has to give the capital, which shows that the
    // modifier map survived the added bindings.
    xkb_state_update_key(state, 42 + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_key_get_one_sym(state, 30 + 8), XKB_KEY_A);
    xkb_state_unref(state);
    xkb_keymap_unref(read);
    xkb_context_unref(context);
    EXPECT_EQ(keymap->textWith({}), keymap->layoutText());
}

// Latin-1 characters such as é have key symbols equal to their code, and those further up use
// 0x1000000 plus the code point. Control characters without a key, surrogates such as 0xd800 and
// values past 0x10ffff give none. Both line endings become Return.
TEST(TextKeymap, CharactersWithoutAKeySymbolAreNotTyped) {
    const struct {
        char32_t c;
        std::optional<std::uint32_t> keysym;
    } kCases[] = {
        {U'a', XKB_KEY_a},       {U'\n', XKB_KEY_Return},
        {U'\r', XKB_KEY_Return}, {0x1b, XKB_KEY_Escape},
        {0x01, std::nullopt},    {0x85, std::nullopt},
        {0xd800, std::nullopt},  {0x110000, std::nullopt},
        {U'é', XKB_KEY_eacute},  {0x1f600, 0x1000000 + 0x1f600},
    };
    for (const auto& c : kCases) EXPECT_EQ(keysymForCharacter(c.c), c.keysym) << unsigned(c.c);
}

TEST(TextKeymap, TextThatIsNoKeymapIsRefused) {
    EXPECT_FALSE(TextKeymap::fromText("xkb_keymap { nonsense"));
    EXPECT_FALSE(TextKeymap::fromText(""));
}

}  // namespace
}  // namespace nivlet
