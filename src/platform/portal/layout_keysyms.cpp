#include "platform/portal/layout_keysyms.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

namespace nivlet {

namespace {

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

}  // namespace

std::optional<LayoutKeysyms> LayoutKeysyms::fromKeymap(std::string_view keymap,
                                                       std::uint32_t layout) {
    std::unique_ptr<xkb_context, ContextFree> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context)
        return std::nullopt;
    const std::string text(keymap);
    std::unique_ptr<xkb_keymap, KeymapFree> map(xkb_keymap_new_from_string(
        context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!map)
        return std::nullopt;
    LayoutKeysyms result;
    const xkb_keycode_t min = xkb_keymap_min_keycode(map.get());
    const xkb_keycode_t max = xkb_keymap_max_keycode(map.get());
    // Mutter's own search stops short of the highest keycode.
    for (xkb_keycode_t key = min; key < max; ++key) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(map.get(), key, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(map.get(), key, layout, level, &syms);
            for (int i = 0; i < n; ++i) result.firstLevel_.try_emplace(syms[i], level);
        }
    }
    return result;
}

bool LayoutKeysyms::types(std::uint32_t keysym) const {
    auto it = firstLevel_.find(keysym);
    if (it == firstLevel_.end())
        return false;
    switch (it->second) {
        case 0:
            return true;
        case 1:
            return firstLevel_.contains(XKB_KEY_Shift_L);
        case 2:
            return firstLevel_.contains(XKB_KEY_ISO_Level3_Shift);
        default:
            return false;
    }
}

std::optional<std::uint32_t> LayoutKeysyms::keysymFor(char32_t c) {
    if (c == U'\n' || c == U'\r')
        return XKB_KEY_Return;
    if (c == U'\t')
        return XKB_KEY_Tab;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
        return std::nullopt;
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol)
        return std::nullopt;
    return sym;
}

}  // namespace nivlet
