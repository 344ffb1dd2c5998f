#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace nivlet {

// A key and the modifier keys held around it, by evdev code, that type one character.
struct KeyChord {
    std::uint16_t key = 0;
    std::vector<std::uint16_t> held;  // pressed in this order before the key, released after
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The lock keys as the compositor has them; they change what a key types.
struct KeyLocks {
    bool caps = false;
    bool num = false;
    friend bool operator==(const KeyLocks&, const KeyLocks&) = default;
};

// What a piece of text becomes on a layout: the chords of the characters it has, in order,
// and how many characters it lacks (left out: a wrong character is worse than none).
struct TextChords {
    std::vector<KeyChord> chords;
    std::size_t lacking = 0;
    friend bool operator==(const TextChords&, const TextChords&) = default;
};

// Which keys type which characters on a keyboard layout that we cannot change (a
// compositor's own keymap, where input goes in as key codes). Found by playing each key
// through xkbcommon with no modifier, Shift, the third-level shift and both, under the
// locks as they are: what a key types then is what the compositor makes of it. Dead keys
// and compose sequences are never used: composing happens in each client, and one that
// does not compose would see the base letter. Keys that change modifiers, and the
// modifiers Control, Alt and Super (shortcuts, not text), are never part of a chord.
class KeymapText {
  public:
    // A keymap as the compositor sends it (the xkb text format). Absent when it does not
    // compile.
    static std::optional<KeymapText> fromText(std::string_view keymap);
    // A keymap from rule names (an empty string takes the default).
    static std::optional<KeymapText> fromNames(const std::string& layout,
                                               const std::string& variant = "",
                                               const std::string& options = "");

    // The chord that types |c| on layout |layout| (a group of the keymap) under |locks|.
    // Line breaks are typed as Return. With the active layout unknown (absent), only a
    // chord that types |c| on every layout of the keymap.
    std::optional<KeyChord> chordFor(char32_t c, KeyLocks locks = {},
                                     std::optional<unsigned> layout = 0) const;
    TextChords chordsFor(std::u32string_view text, KeyLocks locks = {},
                         std::optional<unsigned> layout = 0) const;
    // What |chord| types on |layout| under |locks|; 0 for nothing.
    char32_t typedBy(const KeyChord& chord, KeyLocks locks, unsigned layout) const;

    unsigned layouts() const;
    // The evdev code of the key that locks capitals, if the layout has one.
    std::optional<std::uint16_t> capsLockKey() const { return capsKey_; }

  private:
    using Table = std::map<char32_t, KeyChord>;
    explicit KeymapText(std::shared_ptr<xkb_keymap> keymap);
    const Table& tableFor(KeyLocks locks, unsigned layout) const;
    Table build(KeyLocks locks, unsigned layout) const;
    std::uint32_t lockedMask(KeyLocks locks) const;

    std::shared_ptr<xkb_keymap> keymap_;
    // Modifier keys a chord may hold, by evdev code, with the modifiers each one sets.
    struct Shifter {
        std::uint16_t key;
        std::uint32_t mods;
    };
    std::optional<Shifter> shift_;
    std::optional<Shifter> levelThree_;
    std::optional<std::uint16_t> capsKey_;
    std::vector<std::uint32_t> modifierKeys_;  // xkb keycodes that change modifiers
    // One table per lock state and layout, made when first asked for.
    mutable std::shared_ptr<std::map<std::pair<unsigned, unsigned>, Table>> tables_ =
        std::make_shared<std::map<std::pair<unsigned, unsigned>, Table>>();
};

}  // namespace nivlet
