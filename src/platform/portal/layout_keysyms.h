#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace nivlet {

// The keysyms a keyboard layout can type when the compositor is given keysyms, as mutter
// does it: it takes the first key (lowest keycode) and level of the active layout that
// holds the keysym, and presses Shift for level 2 or ISO_Level3_Shift for level 3 itself.
// A keysym on a higher level, or on a level whose modifier the layout lacks, would come
// out as another character, so it does not count; one the layout lacks is dropped.
class LayoutKeysyms {
  public:
    // |keymap| in the xkb text format, as a compositor sends it; absent when it does not
    // compile.
    static std::optional<LayoutKeysyms> fromKeymap(std::string_view keymap, std::uint32_t layout);

    bool types(std::uint32_t keysym) const;

    // The keysym that types |c|: line breaks are Return, tab is Tab, others as xkbcommon
    // maps Unicode; absent for what no key types (other control characters).
    static std::optional<std::uint32_t> keysymFor(char32_t c);

  private:
    std::unordered_map<std::uint32_t, std::uint32_t> firstLevel_;  // keysym → level
};

}  // namespace nivlet
