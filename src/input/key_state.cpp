/*
 * Keeps two sets of evdev codes: held_, what set() recorded, and down_, what is pressed as far as
 * the system knows. match() changes only down_, lending or lifting modifiers for one event, and
 * restore() brings the modifiers in down_ back to held_. keyEvent() translates the key, matches
 * the modifiers, then records the key itself. Changes are recorded before they are returned, so
 * the caller must send all of them, in order, or the state drifts from the system.
 */
#include "input/key_state.h"

#include <algorithm>

namespace nivlet {

namespace {

// Indexed by Modifier's value, so the order must stay shift, control, alt, super.
constexpr std::uint16_t kRightModifiers[] = {54, 97, 100, 126};  // the right-hand keys

std::uint16_t rightKey(Modifier m) {
    return kRightModifiers[static_cast<int>(m)];
}

}  // namespace

std::optional<std::uint16_t> KeyState::keyFor(std::uint16_t macKeyCode, KeyDirection direction) {
    if (direction == KeyDirection::up) {
        if (auto it = pressedAs_.find(macKeyCode); it != pressedAs_.end()) {
            const auto code = it->second;
            pressedAs_.erase(it);
            return code;
        }
        // A release with no recorded press falls back to the current Command setting.
        return evdevKey(macKeyCode, command_);
    }
    auto code = evdevKey(macKeyCode, command_);
    if (code)
        pressedAs_[macKeyCode] = *code;
    return code;
}

KeyState::Changes KeyState::keyEvent(std::uint16_t macKeyCode, KeyDirection direction,
                                     EventFlags flags, std::optional<EventType> type,
                                     std::optional<std::int64_t> autorepeat) {
    Changes out;
    // Dropped before keyFor(), which would otherwise overwrite the code remembered from the press.
    if (autorepeat && *autorepeat != 0)
        return out;
    const auto code = keyFor(macKeyCode, direction);
    if (!code)
        return out;
    if (type != EventType::flagsChanged)
        out = match(flags, modifierOf(*code));
    // Read before set() changes it. A modifier that match() already pressed becomes held here
    // without a second press going out.
    const bool wasDown = isDown(*code);
    set(*code, direction);
    if ((direction == KeyDirection::down) != wasDown)
        out.push_back({*code, direction});
    return out;
}

KeyState::Changes KeyState::mediaKey(EventFlags flags, std::int16_t subtype, std::int64_t data1) {
    const auto event = mediaKeyEvent(subtype, data1);
    const auto code = event ? evdevMediaKey(event->mediaCode) : std::nullopt;
    // A repeated press or a stray release ends here, before match() can move modifiers.
    if (!code || (event->direction == KeyDirection::down) == isDown(*code))
        return {};
    Changes out = match(flags);
    set(*code, event->direction);
    out.push_back({*code, event->direction});
    return out;
}

void KeyState::set(std::uint16_t code, KeyDirection direction) {
    if (code >= kCodes)
        return;
    // The caller sends this key itself, so the change is dropped.
    Changes ignored;
    if (direction == KeyDirection::down) {
        held_.set(code);
        press(code, ignored);
    } else {
        held_.reset(code);
        release(code, ignored);
    }
}

void KeyState::press(std::uint16_t code, Changes& out) {
    if (!down_[code])
        order_.push_back(code);
    down_.set(code);
    out.push_back({code, KeyDirection::down});
}

void KeyState::release(std::uint16_t code, Changes& out) {
    down_.reset(code);
    std::erase(order_, code);
    out.push_back({code, KeyDirection::up});
}

KeyState::Changes KeyState::match(Modifiers wanted, std::optional<Modifier> own) {
    // Releases before presses, so no passing combination (Control+Shift switches the
    // layout on some desktops) appears on the way.
    Changes out;
    for (Modifier m : kModifiers) {
        if (m == own || (wanted & bit(m)))
            continue;
        if (down_[evdevKey(m)])
            release(evdevKey(m), out);
        if (down_[rightKey(m)])
            release(rightKey(m), out);
    }
    for (Modifier m : kModifiers) {
        if (m == own || !(wanted & bit(m)))
            continue;
        // Either side satisfies the flag: with right Shift (54) down and shift wanted, nothing is
        // pressed.
        if (!down_[evdevKey(m)] && !down_[rightKey(m)])
            press(evdevKey(m), out);
    }
    return out;
}

KeyState::Changes KeyState::restore() {
    Changes out;
    for (Modifier m : kModifiers) {
        for (auto code : {evdevKey(m), rightKey(m)}) {
            // Lent modifiers come up first; then held ones that match() lifted go down again.
            if (down_[code] && !held_[code])
                release(code, out);
        }
    }
    for (Modifier m : kModifiers) {
        for (auto code : {evdevKey(m), rightKey(m)}) {
            if (held_[code] && !down_[code])
                press(code, out);
        }
    }
    return out;
}

KeyState::Changes KeyState::releaseAll() {
    // Last pressed first, ordinary keys before the modifiers held with them.
    Changes out;
    // A copy, because release() erases from order_ during the walk.
    const auto order = order_;
    for (bool modifiers : {false, true}) {
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (modifierOf(*it).has_value() == modifiers)
                release(*it, out);
    }
    // May still contain modifiers that match() lifted; they are already up and get no release.
    held_.reset();
    pressedAs_.clear();
    return out;
}

}  // namespace nivlet
