/*
 * Translates mouse, scroll, key and text calls into lists of fake-input requests for the caller to
 * send. Keys and modifiers pass through keys_, wheel movement through wheel_, and text through the
 * chords of a keymap given with the call. Positions are absolute, so a motion does not depend on
 * the one before it. Characters that cannot be typed are counted until takeLacking() collects the
 * number.
 */
#include "platform/wayland/fake_input_events.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "input/code_points.h"

namespace nivlet {

namespace {

constexpr double kLimit = 1 << 30;  // far beyond any screen; keeps values in 32 bits

// Clamping happens while the value is still a double, so the cast stays in range: 1e300 becomes 1
// << 30. NaN and infinities become 0.
std::int32_t whole(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), -kLimit, kLimit));
}

}  // namespace

FakeInputEvents::FakeInputEvents(CommandKey command, Point start)
    : keys_(command), x_(whole(start.x)), y_(whole(start.y)) {}

void FakeInputEvents::changes(const KeyState::Changes& changes, FakeRequests& out) {
    for (const auto& c : changes) out.push_back(FakeKey{c.code, c.direction == KeyDirection::down});
}

FakeRequests FakeInputEvents::mouse(EventType type, Point location, EventFlags heldFlags) {
    FakeRequests out;
    changes(keys_.match(heldFlags), out);
    x_ = whole(location.x);
    y_ = whole(location.y);
    // Sent even when the position is unchanged, and ahead of the button so that a click lands at
    // this location.
    out.push_back(FakeMotion{x_, y_});
    if (const auto change = buttonChange(type)) {
        const bool right = change->button == MouseButton::right;
        // A button already in the wanted state is not sent again: a second down without an up
        // between them adds just the motion.
        if (buttons_[right ? 1 : 0] != change->down) {
            buttons_[right ? 1 : 0] = change->down;
            out.push_back(FakeButton{right ? std::uint32_t{BTN_RIGHT} : std::uint32_t{BTN_LEFT},
                                     change->down});
        }
    }
    return out;
}

FakeRequests FakeInputEvents::scroll(std::int32_t vertical, std::int32_t horizontal,
                                     EventFlags heldFlags, double now) {
    // Taken before the early return, so that movement too small for a click still reaches wheel_.
    // Without a click the modifiers are left alone.
    const auto [v, h] = wheel_.take(vertical, horizontal, now);
    FakeRequests out;
    if (v == 0 && h == 0)
        return out;
    changes(keys_.match(heldFlags), out);
    // One request per click, as a wheel sends them; up and left are negative here.
    for (int i = 0; i < std::abs(v); ++i)
        out.push_back(FakeAxis{0, v > 0 ? -kAxisPerClick : kAxisPerClick});
    // For example, h = -2 gives two requests on axis 1, each of +kAxisPerClick.
    for (int i = 0; i < std::abs(h); ++i)
        out.push_back(FakeAxis{1, h > 0 ? -kAxisPerClick : kAxisPerClick});
    return out;
}

FakeRequests FakeInputEvents::key(std::uint16_t macKeyCode, KeyDirection direction,
                                  EventFlags flags, std::optional<EventType> type,
                                  std::optional<std::int64_t> autorepeat) {
    FakeRequests out;
    changes(keys_.keyEvent(macKeyCode, direction, flags, type, autorepeat), out);
    return out;
}

FakeRequests FakeInputEvents::text(std::u16string_view units, const KeymapText* keymap,
                                   KeyLocks locks, std::optional<unsigned> layout) {
    FakeRequests out;
    for (char32_t c : codePoints(units)) {
        // Without a keymap there is no chord for any character, so the whole text is counted as
        // lacking.
        auto chord = keymap ? keymap->chordFor(c, locks, layout) : std::nullopt;
        // A key the caller holds cannot be typed without letting it go.
        if (!chord || keys_.isDown(chord->key)) {
            ++lacking_;
            continue;
        }
        // The caller's modifiers are let go first, since the chord brings the ones it needs and an
        // extra one could change the character. endBatch() puts them back.
        changes(keys_.match(Modifiers{0}), out);
        // Held keys go down in order and come up in reverse: with A and B held, the sequence is A,
        // B, key down, then key, B, A up. The chord bypasses keys_, which stays correct because
        // the chord leaves nothing pressed.
        for (auto k : chord->held) out.push_back(FakeKey{k, true});
        out.push_back(FakeKey{chord->key, true});
        out.push_back(FakeKey{chord->key, false});
        for (auto k = chord->held.rbegin(); k != chord->held.rend(); ++k)
            out.push_back(FakeKey{*k, false});
    }
    return out;
}

FakeRequests FakeInputEvents::systemDefined(EventFlags flags, std::int16_t subtype,
                                            std::int64_t data1) {
    FakeRequests out;
    changes(keys_.mediaKey(flags, subtype, data1), out);
    return out;
}

FakeRequests FakeInputEvents::endBatch() {
    FakeRequests out;
    // Undoes the modifier changes that match() made for the calls of this batch.
    changes(keys_.restore(), out);
    return out;
}

FakeRequests FakeInputEvents::releaseAll() {
    FakeRequests out;
    changes(keys_.releaseAll(), out);
    // Button flags are cleared as the releases are added, so calling this again yields no further
    // button requests.
    for (int i = 0; i < 2; ++i) {
        if (!buttons_[i])
            continue;
        buttons_[i] = false;
        out.push_back(
            FakeButton{i == 0 ? std::uint32_t{BTN_LEFT} : std::uint32_t{BTN_RIGHT}, false});
    }
    return out;
}

std::size_t FakeInputEvents::takeLacking() {
    // Reading resets the count, so a skipped character is reported once.
    return std::exchange(lacking_, 0);
}

// Lists what keys_ holds down, in ascending order of code. Keys pressed by text() do not appear,
// as they are released within the same list.
std::vector<std::uint16_t> FakeInputEvents::downKeys() const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t code = 0; code < KeyState::kCodes; ++code)
        if (keys_.isDown(code))
            out.push_back(code);
    return out;
}

std::vector<std::uint32_t> FakeInputEvents::downButtons() const {
    std::vector<std::uint32_t> out;
    if (buttons_[0])
        out.push_back(BTN_LEFT);
    if (buttons_[1])
        out.push_back(BTN_RIGHT);
    return out;
}

}  // namespace nivlet
