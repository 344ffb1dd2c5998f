/*
 * Translates mouse, scroll, key and text calls into lists of evdev events and leaves the writing
 * to the caller. Key and modifier changes come from keys_ and are turned into events by changes().
 * The cursor position, wheel remainders and button states carry over from one call to the next, so
 * the lists have to be written in the order they were made: a dropped one leaves this state ahead
 * of the device.
 */
#include "platform/uinput/uinput_events.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "input/code_points.h"

namespace nivlet {

namespace {

constexpr std::int64_t kLimit = 1 << 30;  // far beyond any screen; keeps values in 32 bits

// Halves round away from zero (2.5 gives 3, -2.5 gives -3); NaN and infinities become 0.
std::int64_t whole(double v) {
    if (!std::isfinite(v))
        return 0;
    return std::clamp<std::int64_t>(std::llround(v), -kLimit, kLimit);
}

// Readers of an evdev device act on events up to a SYN_REPORT as one packet, so a change without
// it would stay pending.
void sync(InputEvents& out) {
    out.push_back({EV_SYN, SYN_REPORT, 0});
}

}  // namespace

UinputEvents::UinputEvents(CommandKey command, Point start)
    : keys_(command), x_(whole(start.x)), y_(whole(start.y)) {}

// The key gets a packet of its own, so a down and an up of the same key, as text() sends them,
// arrive as two distinct states.
void UinputEvents::press(std::uint16_t code, KeyDirection direction, InputEvents& out) {
    out.push_back({EV_KEY, code, direction == KeyDirection::down ? 1 : 0});
    sync(out);
}

void UinputEvents::changes(const KeyState::Changes& changes, InputEvents& out) {
    for (const auto& c : changes) press(c.code, c.direction, out);
}

InputEvents UinputEvents::mouse(EventType type, Point location, EventFlags heldFlags) {
    InputEvents out;
    changes(keys_.match(heldFlags), out);
    const std::int64_t x = whole(location.x), y = whole(location.y);
    // Differences are taken between rounded positions: going from 10.4 to 10.6 to 11.4 means 10,
    // 11, 11, which moves by 1 and then not at all. Motion precedes the button below so that a
    // click lands at the new location.
    if (x != x_ || y != y_) {
        if (x != x_)
            out.push_back({EV_REL, REL_X, static_cast<std::int32_t>(x - x_)});
        if (y != y_)
            out.push_back({EV_REL, REL_Y, static_cast<std::int32_t>(y - y_)});
        sync(out);
        x_ = x;
        y_ = y;
    }
    if (const auto change = buttonChange(type)) {
        const bool right = change->button == MouseButton::right;
        // Remembered so that releaseAll() can let go of a button still held.
        buttons_[right ? 1 : 0] = change->down;
        out.push_back({EV_KEY, static_cast<std::uint16_t>(right ? BTN_RIGHT : BTN_LEFT),
                       change->down ? 1 : 0});
        sync(out);
    }
    return out;
}

InputEvents UinputEvents::scroll(std::int32_t vertical, std::int32_t horizontal,
                                 EventFlags heldFlags) {
    constexpr auto kNotchPixels = static_cast<std::int64_t>(kPixelsPerNotch);
    // Pending counts fiftieths of a unit, 120 per pixel. Five scrolls of one pixel yield 2, 2, 3,
    // 2 and 3 units, 12 in total, with nothing left over.
    auto take = [](std::int64_t& pending, std::int32_t pixels) {
        pending += std::int64_t{pixels} * 120;
        const auto n = std::clamp<std::int64_t>(pending / kNotchPixels, -kLimit, kLimit);
        pending -= n * kNotchPixels;
        return n;
    };
    const std::int64_t v = take(unitsV_, vertical);
    const std::int64_t h = -take(unitsH_, horizontal);  // the remote's positive is leftwards
    InputEvents out;
    // Too little movement for one unit stays in the remainders, and the modifiers are left alone.
    if (v == 0 && h == 0)
        return out;
    changes(keys_.match(heldFlags), out);
    auto wheel = [&](std::int64_t units, std::int64_t& gathered, std::uint16_t hiRes,
                     std::uint16_t legacy) {
        if (units == 0)
            return;
        out.push_back({EV_REL, hiRes, static_cast<std::int32_t>(units)});
        gathered += units;
        // Three scrolls of 20 pixels send 48 units each; the third brings the sum to 144, which
        // makes one legacy notch and keeps 24. Division truncates towards zero, so scrolling the
        // other way behaves alike.
        const std::int64_t notches = gathered / 120;
        if (notches != 0) {
            out.push_back({EV_REL, legacy, static_cast<std::int32_t>(notches)});
            gathered -= notches * 120;
        }
    };
    wheel(v, notchV_, REL_WHEEL_HI_RES, REL_WHEEL);
    wheel(h, notchH_, REL_HWHEEL_HI_RES, REL_HWHEEL);
    // One report covers both axes, so a diagonal scroll arrives as one movement.
    sync(out);
    return out;
}

InputEvents UinputEvents::key(std::uint16_t macKeyCode, KeyDirection direction, EventFlags flags,
                              std::optional<EventType> type,
                              std::optional<std::int64_t> autorepeat) {
    InputEvents out;
    changes(keys_.keyEvent(macKeyCode, direction, flags, type, autorepeat), out);
    return out;
}

InputEvents UinputEvents::text(std::u16string_view units) {
    InputEvents out;
    for (char32_t c : codePoints(units)) {
        std::optional<KeyStroke> stroke;
        if (c == U'\n' || c == U'\r')
            stroke = KeyStroke{KEY_ENTER, false};
        else
            stroke = usKeyStroke(c);
        // Pressing a key that is already down would type nothing, and the up after it would
        // release the key the caller holds.
        if (!stroke || keys_.isDown(stroke->evdev))
            continue;
        // Modifiers are set to exactly what the character needs, since a held Control would make
        // it a shortcut. The caller's modifiers come back in endBatch().
        changes(keys_.match(stroke->shift ? bit(Modifier::shift) : Modifiers{0}), out);
        press(stroke->evdev, KeyDirection::down, out);
        press(stroke->evdev, KeyDirection::up, out);
    }
    return out;
}

InputEvents UinputEvents::systemDefined(EventFlags flags, std::int16_t subtype,
                                        std::int64_t data1) {
    InputEvents out;
    changes(keys_.mediaKey(flags, subtype, data1), out);
    return out;
}

InputEvents UinputEvents::endBatch() {
    InputEvents out;
    changes(keys_.restore(), out);
    return out;
}

InputEvents UinputEvents::releaseAll() {
    InputEvents out;
    changes(keys_.releaseAll(), out);
    // Clearing the flag along with the release means a second call sends no button events.
    for (int i = 0; i < 2; ++i) {
        if (!buttons_[i])
            continue;
        buttons_[i] = false;
        out.push_back({EV_KEY, static_cast<std::uint16_t>(i == 0 ? BTN_LEFT : BTN_RIGHT), 0});
        sync(out);
    }
    return out;
}

std::vector<std::uint16_t> UinputEvents::deviceKeys() {
    std::set<std::uint16_t> codes;
    for (std::uint16_t mac = 0; mac < 128; ++mac) {
        // Both meanings of the command key are declared because setCommandKey() may switch later,
        // while a uinput device's keys are fixed when it is created. The set drops the duplicates.
        for (auto command : {CommandKey::control, CommandKey::super})
            if (auto code = evdevKey(mac, command))
                codes.insert(*code);
    }
    // A media key missing from this list would be undeclared, and the kernel discards events with
    // undeclared codes.
    for (std::int64_t media : {0, 1, 7, 16, 17, 18})
        if (auto code = evdevMediaKey(media))
            codes.insert(*code);
    return {codes.begin(), codes.end()};
}

}  // namespace nivlet
