#include "platform/wayland/text_keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace nivlet {

namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // xkb keycode = evdev code + 8
// Xwayland's clients read keycodes up to 255 only.
constexpr xkb_keycode_t kHighestSpare = 255;

// The character a key symbol types, with the keys text uses for control characters.
std::optional<char32_t> characterOf(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Return:
            return U'\r';
        case XKB_KEY_Tab:
            return U'\t';
        case XKB_KEY_BackSpace:
            return char32_t{0x08};
        case XKB_KEY_Escape:
            return char32_t{0x1b};
        case XKB_KEY_Delete:
            return char32_t{0x7f};
        default:
            break;
    }
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    if (c < 0x20 || c == 0x7f)
        return std::nullopt;
    return char32_t{c};
}

std::string symbolName(std::uint32_t keysym) {
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0)
        return "NoSymbol";
    return name;
}

}  // namespace

std::optional<std::uint32_t> keysymForCharacter(char32_t c) {
    switch (c) {
        case U'\t':
            return XKB_KEY_Tab;
        case U'\n':
        case U'\r':
            return XKB_KEY_Return;
        case 0x08:
            return XKB_KEY_BackSpace;
        case 0x1b:
            return XKB_KEY_Escape;
        case 0x7f:
            return XKB_KEY_Delete;
        default:
            break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return std::nullopt;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return sym;
}

std::unique_ptr<TextKeymap> TextKeymap::fromText(std::string_view text) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    const std::string copy(text);
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<TextKeymap>(new TextKeymap(context, keymap));
}

std::unique_ptr<TextKeymap> TextKeymap::fromDefaults() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_rule_names names{};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return std::unique_ptr<TextKeymap>(new TextKeymap(context, keymap));
}

TextKeymap::TextKeymap(xkb_context* context, xkb_keymap* keymap)
    : context_(context), keymap_(keymap) {
    if (char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1)) {
        text_ = text;
        std::free(text);
    }
    index();
}

TextKeymap::~TextKeymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void TextKeymap::index() {
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    const xkb_mod_mask_t shiftMask = shift == XKB_MOD_INVALID ? 0 : (1u << shift);
    const xkb_keycode_t lowest = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t highest = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(lowest, kEvdevOffset + 1); code <= highest;
         ++code) {
        const auto evdev = static_cast<std::uint16_t>(code - kEvdevOffset);
        const char* name = xkb_keymap_key_get_name(keymap_, code);
        if (xkb_keymap_num_layouts_for_key(keymap_, code) == 0) {
            if (code <= kHighestSpare) {
                spares_.push_back(evdev);
                spareNames_[evdev] = name ? name : "";
            }
            continue;
        }
        // Xwayland's clients would not see text typed on keys beyond 255: a spare's then.
        if (code > kHighestSpare)
            continue;
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            // Only levels reached with nothing, or with Shift alone.
            xkb_mod_mask_t masks[8];
            const std::size_t n =
                xkb_keymap_key_get_mods_for_level(keymap_, code, 0, level, masks, 8);
            bool plain = false, shifted = false;
            for (std::size_t i = 0; i < n; ++i) {
                plain = plain || masks[i] == 0;
                shifted = shifted || (shiftMask && masks[i] == shiftMask);
            }
            if (!plain && !shifted)
                continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms) != 1)
                continue;
            if (plain)
                keysyms_.try_emplace(syms[0], evdev);
            if (auto c = characterOf(syms[0]))
                strokes_.try_emplace(*c, Stroke{evdev, !plain});
        }
    }
}

std::optional<TextKeymap::Stroke> TextKeymap::layoutStroke(char32_t c) const {
    if (c == U'\n')
        c = U'\r';
    auto it = strokes_.find(c);
    if (it == strokes_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> TextKeymap::keyWithSymbol(std::uint32_t keysym) const {
    auto it = keysyms_.find(keysym);
    if (it == keysyms_.end())
        return std::nullopt;
    return it->second;
}

std::string TextKeymap::textWith(
    const std::vector<std::pair<std::uint16_t, std::uint32_t>>& bindings) const {
    if (bindings.empty())
        return text_;
    // Keycodes the layout does not name get a name of ours; each binding is one key
    // with one level.
    std::string names, keys;
    for (const auto& [code, keysym] : bindings) {
        auto it = spareNames_.find(code);
        if (it == spareNames_.end())
            continue;
        std::string name = it->second;
        if (name.empty()) {
            name = "NIV" + std::to_string(code);
            names += "\t<" + name + "> = " + std::to_string(code + kEvdevOffset) + ";\n";
        }
        keys += "\tkey <" + name + "> { [ " + symbolName(keysym) + " ] };\n";
    }
    std::string out = text_;
    auto insertAfterOpening = [&out](const std::string& section, const std::string& lines) {
        const auto at = out.find(section);
        if (at == std::string::npos || lines.empty())
            return;
        const auto brace = out.find("{\n", at);
        if (brace != std::string::npos)
            out.insert(brace + 2, lines);
    };
    insertAfterOpening("xkb_symbols", keys);
    insertAfterOpening("xkb_keycodes", names);
    return out;
}

}  // namespace nivlet
