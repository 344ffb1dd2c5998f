/*
 * Finds the key presses that type given characters under an xkb keymap. The constructor walks the
 * keys once to learn which are modifiers or locks and which of them serve as Shift and level
 * three. build then tries the other keys under combinations of those two and keeps the first chord
 * found for a character. Lookups go through tables that tableFor builds on demand, one per lock
 * state and layout.
 */
#include "platform/wayland/keymap_text.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace nivlet {

namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // xkb keycode = evdev code + 8

std::shared_ptr<xkb_keymap> own(xkb_keymap* keymap) {
    if (!keymap)
        return nullptr;
    return std::shared_ptr<xkb_keymap>(keymap, xkb_keymap_unref);
}

std::shared_ptr<xkb_state> stateOf(xkb_keymap* keymap) {
    // A shared_ptr built from a null pointer and a deleter still runs the deleter, hence the
    // check.
    return std::shared_ptr<xkb_state>(xkb_state_new(keymap), [](xkb_state* s) {
        if (s)
            xkb_state_unref(s);
    });
}

std::uint32_t maskOf(xkb_keymap* keymap, const char* name) {
    const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap, name);
    // Index 0 gives 1 and index 4 gives 16; a modifier the keymap lacks gives an empty mask.
    return i == XKB_MOD_INVALID ? 0 : (1u << i);
}

constexpr std::uint16_t kRightAlt = 100;  // KEY_RIGHTALT

// The order keys are taken in: the main block, then the keypad (some applications give
// its keys meanings of their own), then keys few keyboards have.
int rank(xkb_keysym_t sym, std::uint32_t evdev) {
    if (evdev > 0xff)
        return 2;
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9 ? 1 : 0;
}

}  // namespace

std::optional<KeymapText> KeymapText::fromText(std::string_view keymap) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return std::nullopt;
    // The compositor's text may end with its terminating zero.
    while (!keymap.empty() && keymap.back() == '\0') keymap.remove_suffix(1);
    auto compiled =
        own(xkb_keymap_new_from_buffer(context, keymap.data(), keymap.size(),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // The keymap keeps a reference to the context, so ours can go whether or not it compiled.
    xkb_context_unref(context);
    if (!compiled)
        return std::nullopt;
    return KeymapText(std::move(compiled));
}

std::optional<KeymapText> KeymapText::fromNames(const std::string& layout,
                                                const std::string& variant,
                                                const std::string& options) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return std::nullopt;
    xkb_rule_names names{};
    names.layout = layout.c_str();
    names.variant = variant.c_str();
    names.options = options.c_str();
    auto compiled = own(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_unref(context);
    if (!compiled)
        return std::nullopt;
    return KeymapText(std::move(compiled));
}

KeymapText::KeymapText(std::shared_ptr<xkb_keymap> keymap) : keymap_(std::move(keymap)) {
    xkb_keymap* km = keymap_.get();
    const std::uint32_t shiftMask = maskOf(km, XKB_MOD_NAME_SHIFT);
    const xkb_keycode_t min = xkb_keymap_min_keycode(km), max = xkb_keymap_max_keycode(km);
    for (xkb_keycode_t code = min; code <= max && code >= kEvdevOffset; ++code) {
        // A key that changes the state when pressed is a modifier or a lock, never text.
        auto state = stateOf(km);
        if (!state)
            return;
        // The state is new for each key, so a lock pressed at one code does not change what the
        // next one reports.
        const auto changed = xkb_state_update_key(state.get(), code, XKB_KEY_DOWN);
        if (changed == 0)
            continue;
        // Kept as an xkb keycode, while the shifters and capsKey_ hold evdev codes: left Shift is
        // 50 here and 42 there.
        modifierKeys_.push_back(code);
        const auto evdev = static_cast<std::uint16_t>(code - kEvdevOffset);
        const auto mods = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(km, code, 0, 0, &syms);
        const xkb_keysym_t sym = n > 0 ? syms[0] : XKB_KEY_NoSymbol;
        // The modifiers must equal Shift alone, so a key that sets another one with it is not
        // taken. The first match stays.
        if (!shift_ && mods == shiftMask && shiftMask != 0)
            shift_ = Shifter{evdev, mods};
        else if (sym == XKB_KEY_ISO_Level3_Shift && mods != 0 &&
                 (!levelThree_ || evdev == kRightAlt))
            levelThree_ = Shifter{evdev, mods};  // AltGr itself when it is there
        else if (!capsKey_ && sym == XKB_KEY_Caps_Lock)
            capsKey_ = evdev;
    }
}

unsigned KeymapText::layouts() const {
    return xkb_keymap_num_layouts(keymap_.get());
}

const KeymapText::Table& KeymapText::tableFor(KeyLocks locks, unsigned layout) const {
    // Caps is bit 0 and Num bit 1: Num alone on layout 1 gives the pair (2, 1).
    const auto key = std::make_pair((locks.caps ? 1u : 0u) | (locks.num ? 2u : 0u), layout);
    auto it = tables_->find(key);
    if (it == tables_->end())
        it = tables_->emplace(key, build(locks, layout)).first;
    return it->second;
}

KeymapText::Table KeymapText::build(KeyLocks locks, unsigned layout) const {
    Table table;
    xkb_keymap* km = keymap_.get();
    // xkbcommon would bring an index out of range back onto some existing layout, and the table
    // would describe the wrong one.
    if (layout >= layouts())
        return table;
    auto state = stateOf(km);
    if (!state)
        return table;
    const std::uint32_t locked = lockedMask(locks);
    // Fewer modifiers first, in each rank of keys.
    struct Combo {
        std::uint32_t mods;
        std::vector<std::uint16_t> held;
    };
    std::vector<Combo> combos{{0, {}}};
    if (shift_)
        combos.push_back({shift_->mods, {shift_->key}});
    if (levelThree_)
        combos.push_back({levelThree_->mods, {levelThree_->key}});
    if (shift_ && levelThree_)
        combos.push_back({shift_->mods | levelThree_->mods, {shift_->key, levelThree_->key}});
    const xkb_keycode_t min = xkb_keymap_min_keycode(km), max = xkb_keymap_max_keycode(km);
    // Rank is the outer loop, so a main key with modifiers beats a keypad key without. On a French
    // layout with Num on, '1' becomes Shift with the key in the top row, and the keypad's 1 then
    // finds it already in the table.
    for (int wanted : {0, 1, 2}) {
        for (const auto& combo : combos) {
            // Sets the whole state anew, so nothing is left of the combination before; the layout
            // goes in as the locked one.
            xkb_state_update_mask(state.get(), combo.mods, 0, locked, 0, 0, layout);
            for (xkb_keycode_t code = std::max<xkb_keycode_t>(min, kEvdevOffset); code <= max;
                 ++code) {
                if (std::find(modifierKeys_.begin(), modifierKeys_.end(), code) !=
                    modifierKeys_.end())
                    continue;
                if (rank(xkb_state_key_get_one_sym(state.get(), code), code - kEvdevOffset) !=
                    wanted)
                    continue;
                const char32_t c = xkb_state_key_get_utf32(state.get(), code);
                if (c == 0 || table.contains(c))
                    continue;
                table.emplace(
                    c, KeyChord{static_cast<std::uint16_t>(code - kEvdevOffset), combo.held});
            }
        }
    }
    return table;
}

std::uint32_t KeymapText::lockedMask(KeyLocks locks) const {
    return (locks.caps ? maskOf(keymap_.get(), XKB_MOD_NAME_CAPS) : 0) |
           (locks.num ? maskOf(keymap_.get(), XKB_MOD_NAME_NUM) : 0);
}

char32_t KeymapText::typedBy(const KeyChord& chord, KeyLocks locks, unsigned layout) const {
    auto state = stateOf(keymap_.get());
    if (!state || layout >= layouts())
        return 0;
    xkb_state_update_mask(state.get(), 0, 0, lockedMask(locks), 0, 0, layout);
    // Real key presses instead of a modifier mask, because the same key can act differently in
    // another layout: right Alt may be level three in one and plain Alt in the next. They follow
    // the mask update, which would overwrite them.
    for (auto k : chord.held) xkb_state_update_key(state.get(), k + kEvdevOffset, XKB_KEY_DOWN);
    return xkb_state_key_get_utf32(state.get(), chord.key + kEvdevOffset);
}

std::optional<KeyChord> KeymapText::chordFor(char32_t c, KeyLocks locks,
                                             std::optional<unsigned> layout) const {
    // The Return key types U+000D, so a line feed is looked up as that.
    if (c == U'\n')
        c = U'\r';
    if (!layout && layouts() == 1)
        layout = 0;
    if (layout) {
        const Table& table = tableFor(locks, *layout);
        auto it = table.find(c);
        if (it == table.end())
            return std::nullopt;
        return it->second;
    }
    // The same chord must type |c| whichever layout is active.
    for (unsigned candidate = 0; candidate < layouts(); ++candidate) {
        // With a US and a German layout, 'a' passes with key 30. 'z' fails from both tables: key
        // 44 types 'y' in the German one, and key 21 types 'y' in the US one.
        const Table& table = tableFor(locks, candidate);
        auto it = table.find(c);
        if (it == table.end())
            continue;
        bool everywhere = true;
        for (unsigned l = 0; l < layouts() && everywhere; ++l)
            everywhere = typedBy(it->second, locks, l) == c;
        if (everywhere)
            return it->second;
    }
    return std::nullopt;
}

TextChords KeymapText::chordsFor(std::u32string_view text, KeyLocks locks,
                                 std::optional<unsigned> layout) const {
    TextChords out;
    for (char32_t c : text) {
        // A missing character only raises the count, and those after it are still typed.
        if (auto chord = chordFor(c, locks, layout))
            out.chords.push_back(std::move(*chord));
        else
            ++out.lacking;
    }
    return out;
}

}  // namespace nivlet
