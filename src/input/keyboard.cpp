// Keyboard, text, key repeat and media keys.
#include "input/keyboard.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace nivlet {

namespace {

constexpr std::uint16_t kReturn = 36;
// Units of text carried by one Unicode key event.
constexpr std::size_t kUnicodeChunk = 20;
constexpr double kMinRepeatDelay = 0.1;
constexpr double kMinRepeatInterval = 0.015;
constexpr double kRepeatLeeway = 0.002;

// Media key event fields: subtype 8 carries the key type in the high half of data1.
constexpr std::int16_t kMediaSubtype = 8;
constexpr EventFlags kMediaPress = 0xA00;
constexpr EventFlags kMediaRelease = 0xB00;

// Modifier keys change the held flags instead of being typed. Caps Lock (57) is not
// one of them: it is an ordinary key.
std::optional<EventFlags> modifierFlag(std::uint16_t keyCode) {
    switch (keyCode) {
        case 54:
        case 55:
            return flag::command;
        case 56:
        case 60:
            return flag::shift;
        case 58:
        case 61:
            return flag::option;
        case 59:
        case 62:
            return flag::control;
        default:
            return std::nullopt;
    }
}

// F-keys, navigation keys and arrows carry fn; the arrows also carry numeric pad.
EventFlags functionKeyFlags(std::uint16_t keyCode) {
    EventFlags f = 0;
    if (keyCode >= 96 && keyCode <= 126)
        f |= flag::secondaryFn;
    if (keyCode >= 123 && keyCode <= 126)
        f |= flag::numericPad;
    return f;
}

bool isMediaKey(std::uint16_t code) {
    switch (code) {
        case 0:   // sound up
        case 1:   // sound down
        case 7:   // mute
        case 16:  // play/pause
        case 17:  // next
        case 18:  // previous
            return true;
        default:
            return false;
    }
}

bool startsLineBreak(std::int32_t scalar) {
    switch (scalar) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

void appendUtf16(std::u16string& out, std::int32_t scalar) {
    if (scalar < 0x10000) {
        out.push_back(static_cast<char16_t>(scalar));
    } else {
        const std::int32_t v = scalar - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

// The text as Unicode scalars; absent when it is not valid UTF-8.
std::optional<std::vector<std::int32_t>> decodeUtf8(std::string_view utf8) {
    std::vector<std::int32_t> scalars;
    scalars.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    std::size_t at = 0;
    while (at < utf8.size()) {
        utf8proc_int32_t scalar = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(utf8.size() - at), &scalar);
        if (used <= 0)
            return std::nullopt;
        scalars.push_back(scalar);
        at += static_cast<std::size_t>(used);
    }
    return scalars;
}

}  // namespace

Keyboard::Keyboard(WorkQueue& queue, EventSink& sink, PointerMotion& pointer, HeldInput& held,
                   InputTiming timing)
    : queue_(queue), sink_(sink), pointer_(pointer), held_(held), timing_(timing) {}

void Keyboard::tapKey(std::uint16_t keyCode, std::uint8_t modifiers) {
    assertOnQueue();
    EventFlags flags = held_.flags;
    if (modifiers & 0x11)
        flags |= flag::command;
    if (modifiers & 0x02)
        flags |= flag::shift;
    if (modifiers & 0x04)
        flags |= flag::option;
    if (modifiers & 0x08)
        flags |= flag::control;
    flags |= functionKeyFlags(keyCode);
    sink_.postKey(keyCode, KeyDirection::down, flags, std::nullopt, std::nullopt);
    sink_.postKey(keyCode, KeyDirection::up, flags, std::nullopt, std::nullopt);
}

void Keyboard::setKey(std::uint16_t keyCode, bool down) {
    assertOnQueue();
    // Presses and releases that do not match the held set are resends or losses.
    auto it = std::find(heldKeys_.begin(), heldKeys_.end(), keyCode);
    if (down) {
        if (it != heldKeys_.end())
            return;
        heldKeys_.push_back(keyCode);
    } else {
        if (it == heldKeys_.end())
            return;
        heldKeys_.erase(it);
    }
    const KeyDirection direction = down ? KeyDirection::down : KeyDirection::up;

    const std::optional<EventFlags> modifier = modifierFlag(keyCode);
    if (!modifier) {
        // Finish any relative motion in flight, so a key lands where the pointer is seen.
        pointer_.currentPoint();
        sink_.postKey(keyCode, direction, held_.flags | functionKeyFlags(keyCode), std::nullopt,
                      std::nullopt);
        if (down) {
            startRepeat(keyCode);
        } else if (repeating_ == keyCode) {
            stopRepeat();
        }
        return;
    }

    if (down) {
        held_.flags |= *modifier;
    } else {
        // The other key of a pair (left and right Shift) keeps the flag.
        const bool stillHeld =
            std::any_of(heldKeys_.begin(), heldKeys_.end(),
                        [&](std::uint16_t k) { return modifierFlag(k) == modifier; });
        if (!stillHeld)
            held_.flags &= ~*modifier;
    }
    sink_.postKey(keyCode, direction, held_.flags, EventType::flagsChanged, std::nullopt);
}

void Keyboard::startRepeat(std::uint16_t keyCode) {
    assertOnQueue();
    stopRepeat();
    const double delay = std::max(kMinRepeatDelay, timing_.keyRepeatDelay);
    const double interval = std::max(kMinRepeatInterval, timing_.keyRepeatInterval);
    // The timer goes with this owner, so the handler never outlives it.
    repeater_ = queue_.makeTimer([this, keyCode] {
        if (std::find(heldKeys_.begin(), heldKeys_.end(), keyCode) == heldKeys_.end()) {
            stopRepeat();  // destroys this handler's timer: nothing is touched after it
            return;
        }
        sink_.postKey(keyCode, KeyDirection::down, held_.flags | functionKeyFlags(keyCode),
                      std::nullopt, 1);
    });
    repeater_->schedule(now() + delay, interval, kRepeatLeeway);
    repeating_ = keyCode;
}

void Keyboard::stopRepeat() {
    if (repeater_)
        repeater_->cancel();
    repeater_.reset();
    repeating_.reset();
}

void Keyboard::releaseKeys() {
    assertOnQueue();
    stopRepeat();
    // Ordinary keys come up before the modifiers held with them, so that releasing
    // Command+C never types a bare C.
    std::vector<std::uint16_t> order;
    order.reserve(heldKeys_.size());
    for (auto k : heldKeys_)
        if (!modifierFlag(k))
            order.push_back(k);
    for (auto k : heldKeys_)
        if (modifierFlag(k))
            order.push_back(k);
    for (auto k : order) setKey(k, false);
    held_.flags = 0;
}

void Keyboard::typeText(std::string_view utf8) {
    assertOnQueue();
    const auto scalars = decodeUtf8(utf8);
    if (!scalars)
        return;  // the dispatcher drops such text before; stay safe anyway

    std::u16string pending;
    auto flush = [&] {
        if (pending.empty())
            return;
        sink_.postUnicode(KeyDirection::down, pending);
        sink_.postUnicode(KeyDirection::up, pending);
        pending.clear();
    };
    auto typeCharacter = [&](const std::int32_t* first, const std::int32_t* last) {
        if (startsLineBreak(*first)) {
            flush();
            sink_.postKey(kReturn, KeyDirection::down, held_.flags, std::nullopt, std::nullopt);
            sink_.postKey(kReturn, KeyDirection::up, held_.flags, std::nullopt, std::nullopt);
            return;
        }
        std::u16string units;
        for (const auto* s = first; s != last; ++s) appendUtf16(units, *s);
        // A character is never split across two events.
        if (!pending.empty() && pending.size() + units.size() > kUnicodeChunk)
            flush();
        pending += units;
    };

    // Walk by extended grapheme clusters, so CR LF, emoji sequences and combining marks
    // each stay one character.
    const std::int32_t* data = scalars->data();
    const std::size_t count = scalars->size();
    std::size_t start = 0;
    utf8proc_int32_t state = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i == count || utf8proc_grapheme_break_stateful(data[i - 1], data[i], &state)) {
            typeCharacter(data + start, data + i);
            start = i;
        }
    }
    flush();
}

void Keyboard::mediaKey(std::uint16_t code) {
    assertOnQueue();
    if (!isMediaKey(code))
        return;
    const std::int64_t type = static_cast<std::int64_t>(code) << 16;
    sink_.postSystemDefined(kMediaPress, kMediaSubtype,
                            type | static_cast<std::int64_t>(kMediaPress), -1);
    sink_.postSystemDefined(kMediaRelease, kMediaSubtype,
                            type | static_cast<std::int64_t>(kMediaRelease), -1);
}

}  // namespace nivlet
