#include "input/key_codes.h"

#include "base/settings_keys.h"

namespace nivlet {

namespace {

// evdev codes (linux/input-event-codes.h), spelled out so the core needs no kernel header.
constexpr std::uint16_t kLeftCtrl = 29, kLeftShift = 42, kLeftAlt = 56, kRightShift = 54,
                        kRightCtrl = 97, kRightAlt = 100, kLeftMeta = 125, kRightMeta = 126;

// One entry per macOS virtual key code; 0 where no key sends it. Command (54, 55) is
// filled in by evdevKey() from the setting.
constexpr std::array<std::uint16_t, 128> kMacToEvdev = [] {
    std::array<std::uint16_t, 128> t{};
    // Letters.
    t[0] = 30;   // A
    t[1] = 31;   // S
    t[2] = 32;   // D
    t[3] = 33;   // F
    t[4] = 35;   // H
    t[5] = 34;   // G
    t[6] = 44;   // Z
    t[7] = 45;   // X
    t[8] = 46;   // C
    t[9] = 47;   // V
    t[11] = 48;  // B
    t[12] = 16;  // Q
    t[13] = 17;  // W
    t[14] = 18;  // E
    t[15] = 19;  // R
    t[16] = 21;  // Y
    t[17] = 20;  // T
    t[31] = 24;  // O
    t[32] = 22;  // U
    t[34] = 23;  // I
    t[35] = 25;  // P
    t[37] = 38;  // L
    t[38] = 36;  // J
    t[40] = 37;  // K
    t[45] = 49;  // N
    t[46] = 50;  // M
    // Digits.
    t[18] = 2;   // 1
    t[19] = 3;   // 2
    t[20] = 4;   // 3
    t[21] = 5;   // 4
    t[23] = 6;   // 5
    t[22] = 7;   // 6
    t[26] = 8;   // 7
    t[28] = 9;   // 8
    t[25] = 10;  // 9
    t[29] = 11;  // 0
    // Punctuation.
    t[24] = 13;  // = +
    t[27] = 12;  // - _
    t[30] = 27;  // ] }
    t[33] = 26;  // [ {
    t[39] = 40;  // ' "
    t[41] = 39;  // ; :
    t[42] = 43;  // \ |
    t[43] = 51;  // , <
    t[44] = 53;  // / ?
    t[47] = 52;  // . >
    t[50] = 41;  // ` ~
    t[10] = 86;  // ISO section key, beside the left Shift (KEY_102ND)
    // Editing and whitespace.
    t[36] = 28;    // Return
    t[48] = 15;    // Tab
    t[49] = 57;    // Space
    t[51] = 14;    // Delete (backspace)
    t[53] = 1;     // Escape
    t[117] = 111;  // Forward Delete
    t[114] = 110;  // Help, where Insert is
    t[115] = 102;  // Home
    t[119] = 107;  // End
    t[116] = 104;  // Page Up
    t[121] = 109;  // Page Down
    t[110] = 127;  // context menu (KEY_COMPOSE)
    // Arrows.
    t[123] = 105;  // Left
    t[124] = 106;  // Right
    t[125] = 108;  // Down
    t[126] = 103;  // Up
    // Modifiers and locks.
    t[56] = kLeftShift;
    t[60] = kRightShift;
    t[59] = kLeftCtrl;
    t[62] = kRightCtrl;
    t[58] = kLeftAlt;   // Option
    t[61] = kRightAlt;  // right Option
    t[57] = 58;         // Caps Lock
    // Function keys.
    t[122] = 59;   // F1
    t[120] = 60;   // F2
    t[99] = 61;    // F3
    t[118] = 62;   // F4
    t[96] = 63;    // F5
    t[97] = 64;    // F6
    t[98] = 65;    // F7
    t[100] = 66;   // F8
    t[101] = 67;   // F9
    t[109] = 68;   // F10
    t[103] = 87;   // F11
    t[111] = 88;   // F12
    t[105] = 183;  // F13
    t[107] = 184;  // F14
    t[113] = 185;  // F15
    t[106] = 186;  // F16
    t[64] = 187;   // F17
    t[79] = 188;   // F18
    t[80] = 189;   // F19
    t[90] = 190;   // F20
    // Keypad.
    t[82] = 82;   // 0
    t[83] = 79;   // 1
    t[84] = 80;   // 2
    t[85] = 81;   // 3
    t[86] = 75;   // 4
    t[87] = 76;   // 5
    t[88] = 77;   // 6
    t[89] = 71;   // 7
    t[91] = 72;   // 8
    t[92] = 73;   // 9
    t[65] = 83;   // .
    t[67] = 55;   // *
    t[69] = 78;   // +
    t[75] = 98;   // /
    t[78] = 74;   // -
    t[76] = 96;   // Enter
    t[81] = 117;  // =
    t[71] = 69;   // Clear, where Num Lock is
    t[95] = 95;   // JIS keypad comma
    // Sound keys of older Mac keyboards.
    t[72] = 115;  // volume up
    t[73] = 114;  // volume down
    t[74] = 113;  // mute
    // JIS keys.
    t[93] = 124;   // Yen
    t[94] = 89;    // Underscore (RO)
    t[102] = 123;  // Eisu (LANG2, KEY_HANJA)
    t[104] = 122;  // Kana (LANG1, KEY_HANGEUL)
    return t;
}();

}  // namespace

CommandKey commandKeyFrom(const Defaults& defaults) {
    return defaults.stringValue(kCommandKeyKey) == "super" ? CommandKey::super
                                                           : CommandKey::control;
}

std::optional<std::uint16_t> evdevKey(std::uint16_t macKeyCode, CommandKey command) {
    if (macKeyCode == 55)
        return command == CommandKey::super ? kLeftMeta : kLeftCtrl;
    if (macKeyCode == 54)
        return command == CommandKey::super ? kRightMeta : kRightCtrl;
    if (macKeyCode >= kMacToEvdev.size() || kMacToEvdev[macKeyCode] == 0)
        return std::nullopt;
    return kMacToEvdev[macKeyCode];
}

std::optional<MediaKeyEvent> mediaKeyEvent(std::int16_t subtype, std::int64_t data1) {
    if (subtype != 8)
        return std::nullopt;
    const std::int64_t state = (data1 >> 8) & 0xff;
    if (state != 0x0a && state != 0x0b)
        return std::nullopt;
    return MediaKeyEvent{(data1 >> 16) & 0xffff,
                         state == 0x0a ? KeyDirection::down : KeyDirection::up};
}

std::optional<std::uint16_t> evdevMediaKey(std::int64_t mediaCode) {
    switch (mediaCode) {
        case 0:
            return 115;  // KEY_VOLUMEUP
        case 1:
            return 114;  // KEY_VOLUMEDOWN
        case 7:
            return 113;  // KEY_MUTE
        case 16:
            return 164;  // KEY_PLAYPAUSE
        case 17:
            return 163;  // KEY_NEXTSONG
        case 18:
            return 165;  // KEY_PREVIOUSSONG
        default:
            return std::nullopt;
    }
}

Modifiers modifiersFor(EventFlags flags, CommandKey command) {
    Modifiers m = 0;
    if (flags & flag::shift)
        m |= bit(Modifier::shift);
    if (flags & flag::control)
        m |= bit(Modifier::control);
    if (flags & flag::option)
        m |= bit(Modifier::alt);
    if (flags & flag::command)
        m |= bit(command == CommandKey::super ? Modifier::super : Modifier::control);
    return m;
}

std::uint16_t evdevKey(Modifier m) {
    switch (m) {
        case Modifier::shift:
            return kLeftShift;
        case Modifier::control:
            return kLeftCtrl;
        case Modifier::alt:
            return kLeftAlt;
        case Modifier::super:
            return kLeftMeta;
    }
    return kLeftShift;
}

std::optional<Modifier> modifierOf(std::uint16_t evdevCode) {
    switch (evdevCode) {
        case kLeftShift:
        case kRightShift:
            return Modifier::shift;
        case kLeftCtrl:
        case kRightCtrl:
            return Modifier::control;
        case kLeftAlt:
        case kRightAlt:
            return Modifier::alt;
        case kLeftMeta:
        case kRightMeta:
            return Modifier::super;
        default:
            return std::nullopt;
    }
}

std::optional<KeyStroke> usKeyStroke(char32_t c) {
    // Unshifted and shifted characters of the US keys, with their evdev codes.
    struct Pair {
        char plain;
        char shifted;
        std::uint16_t evdev;
    };
    static constexpr Pair kPairs[] = {
        {'1', '!', 2},   {'2', '@', 3},  {'3', '#', 4},    {'4', '$', 5},  {'5', '%', 6},
        {'6', '^', 7},   {'7', '&', 8},  {'8', '*', 9},    {'9', '(', 10}, {'0', ')', 11},
        {'-', '_', 12},  {'=', '+', 13}, {'[', '{', 26},   {']', '}', 27}, {';', ':', 39},
        {'\'', '"', 40}, {'`', '~', 41}, {'\\', '|', 43},  {',', '<', 51}, {'.', '>', 52},
        {'/', '?', 53},  {' ', ' ', 57}, {'\t', '\t', 15},
    };
    static constexpr std::uint16_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                   36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                   31, 20, 22, 47, 17, 45, 21, 44};
    if (c >= 'a' && c <= 'z')
        return KeyStroke{kLetters[c - 'a'], false};
    if (c >= 'A' && c <= 'Z')
        return KeyStroke{kLetters[c - 'A'], true};
    for (const auto& p : kPairs) {
        if (c == static_cast<char32_t>(p.plain))
            return KeyStroke{p.evdev, false};
        if (c == static_cast<char32_t>(p.shifted))
            return KeyStroke{p.evdev, true};
    }
    return std::nullopt;
}

}  // namespace nivlet
