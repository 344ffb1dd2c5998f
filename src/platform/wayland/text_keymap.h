#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace nivlet {

// The user's layout as our virtual keyboard carries it, and the keymaps a round of text
// needs: the same layout with characters it lacks bound to spare keycodes (keycodes up to
// 255 without symbols, so that Xwayland's clients can read them too). Keys of the layout
// are never changed, so keys typed during a round of text mean what they always do.
class TextKeymap {
  public:
    // From keymap text (as a compositor sends it, or xkbcommon writes it); null when it
    // does not compile.
    static std::unique_ptr<TextKeymap> fromText(std::string_view text);
    // The layout xkbcommon makes by default (XKB_DEFAULT_LAYOUT and friends, else us).
    static std::unique_ptr<TextKeymap> fromDefaults();
    ~TextKeymap();
    TextKeymap(const TextKeymap&) = delete;
    TextKeymap& operator=(const TextKeymap&) = delete;

    // A key of the layout's first group: its evdev code, and whether Shift is needed.
    struct Stroke {
        std::uint16_t code;
        bool shift;
        friend bool operator==(const Stroke&, const Stroke&) = default;
    };
    // The key that types |c| in the layout, if any (tab, line break, backspace, escape and
    // delete included).
    std::optional<Stroke> layoutStroke(char32_t c) const;
    // The evdev code of the layout's first key with |keysym|, on its plain level.
    std::optional<std::uint16_t> keyWithSymbol(std::uint32_t keysym) const;

    // The evdev codes free for text, in ascending order.
    const std::vector<std::uint16_t>& spares() const { return spares_; }
    // The layout's own keymap text, and the same with each (spare code, key symbol) of
    // |bindings| typing that symbol on its plain level.
    const std::string& layoutText() const { return text_; }
    // The layout's compiled keymap (owned here).
    xkb_keymap* keymap() const { return keymap_; }
    std::string textWith(
        const std::vector<std::pair<std::uint16_t, std::uint32_t>>& bindings) const;

  private:
    TextKeymap(xkb_context* context, xkb_keymap* keymap);
    void index();

    xkb_context* context_;
    xkb_keymap* keymap_;
    std::string text_;
    std::unordered_map<char32_t, Stroke> strokes_;
    std::unordered_map<std::uint32_t, std::uint16_t> keysyms_;
    std::vector<std::uint16_t> spares_;
    std::unordered_map<std::uint16_t, std::string> spareNames_;  // empty: needs a name
};

// The key symbol that types |c|: control characters that are keys (tab, line breaks,
// backspace, escape, delete) as those keys; other control characters, surrogates and
// non-characters beyond Unicode have none.
std::optional<std::uint32_t> keysymForCharacter(char32_t c);

}  // namespace nivlet
