// Control packets: the three families (device information, text, look or find) and the
// fixed-layout commands, with who may send them.
#include <utf8proc.h>
#include <nlohmann/json.hpp>

#include "link/receiver.h"
#include "overlay/pointer_look.h"

namespace nivlet {

namespace {

// First byte of a packet, matched against what remotes send, so the numbers are fixed.
// handlePacket refuses 16 and above, so a new kind there needs that check raised too.
enum Kind : std::uint8_t {
    kAim = 0,
    kLeftClick = 1,
    kRightClick = 2,
    kScroll = 3,
    kCentred = 4,
    kPause = 5,
    kDeviceInfo = 6,
    kDrag = 7,
    kMove = 8,
    kMouseButton = 9,
    kKeyTap = 10,
    kText = 11,
    kMediaKey = 12,
    kGamepadButton = 13,
    kKey = 14,
    kLookOrFind = 15,
};

// Kind byte plus two 16-bit values: 1 + 2 + 2. A stamped aim adds a third 16-bit value at offset
// 5, which makes 7.
constexpr std::size_t kCommandSize = 5;
constexpr std::size_t kStampedSize = 7;

// Needs a non-empty packet, or the size would wrap below zero; handlePacket returns early on an
// empty one. The view borrows the packet's bytes and must not outlive them.
std::string_view payloadText(ByteView packet) {
    return {reinterpret_cast<const char*>(packet.data()) + 1, packet.size() - 1};
}

// Valid UTF-8 as the text typist reads it: no overlong forms, surrogates or values above
// U+10FFFF.
bool isUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (std::size_t at = 0; at < s.size();) {
        utf8proc_int32_t scalar = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(s.size() - at), &scalar);
        // Errors come back negative. Stopping on 0 as well keeps the loop from standing still,
        // since each round must advance. Empty text never enters the loop and counts as valid.
        if (used <= 0)
            return false;
        at += static_cast<std::size_t>(used);
    }
    return true;
}

// A find request: an object of booleans only, with "find" true.
bool isFindRequest(std::string_view text) {
    // The last argument turns exceptions off: malformed JSON yields a discarded value, which the
    // object test refuses.
    const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return false;
    // One member of another type makes it no find request: {"find":true,"size":3} goes on to be
    // decoded as a look. It also means get<bool>() below cannot meet a wrong type and throw.
    for (const auto& [key, value] : j.items()) {
        if (!value.is_boolean())
            return false;
    }
    const auto find = j.find("find");
    return find != j.end() && find->get<bool>();
}

bool isMediaKey(std::uint16_t code) {
    switch (code) {
        case 0:   // sound up
        case 1:   // sound down
        case 7:   // mute
        case 16:  // play
        case 17:  // next
        case 18:  // previous
            return true;
        default:
            return false;
    }
}

}  // namespace

// Runs on the receiver's queue. Device information, looks and text vary in length, so they are
// handled and returned before the five-byte minimum applies; a one-letter text is only two bytes.
// Whatever remains is a fixed-layout command, which must come from the active remote.
void Receiver::handlePacket(ByteView packet, const Uuid& from) {
    assertOnQueue();
    if (packet.empty())
        return;
    const std::uint8_t kind = packet[0];

    if (kind == kDeviceInfo) {
        auto info = DeviceInfo::decode(payloadText(packet));
        if (!info)
            return;
        // A repeat of the description already held changes nothing and publishes nothing.
        const auto known = remotes_.find(from);
        if (known != remotes_.end() && known->second == *info)
            return;
        // Must be worked out before the assignment below, which inserts the entry and may
        // invalidate the iterator.
        const bool isNew = known == remotes_.end();
        remotes_[from] = std::move(*info);
        // A remote that describes itself for the first time takes over.
        if (isNew) {
            // Input held for the previous remote is let go before the active one changes.
            releaseInputs();
            activeID_ = from;
            pausedThere_ = false;
            publishPhase(liveOrPaused(), Live::Toast::connected);
        }
        publishRemotes();
        return;
    }

    if (kind == kLookOrFind) {
        // Any remote that has described itself may send a look, not just the active one.
        if (!remotes_.contains(from) && activeID_ != from)
            return;
        const std::string_view json = payloadText(packet);
        if (isFindRequest(json)) {
            onMain([](Live& live) {
                if (live.onFind)
                    live.onFind();
            });
            return;
        }
        auto look = PointerLook::decode(json);
        if (!look)
            return;
        onMain([look = *look](Live& live) {
            // Observers of an unchanged look see nothing.
            if (live.look.get() != look)
                live.look.set(look);
        });
        return;
    }

    if (kind == kText) {
        if (!acceptsInput(from))
            return;
        const std::string_view text = payloadText(packet);
        // Ill-formed text is dropped whole rather than repaired or typed up to the fault.
        if (isUtf8(text))
            keyboard_.typeText(text);
        return;
    }

    if (packet.size() < kCommandSize || kind >= 16)
        return;
    if (!activeID_) {
        // The first command from any remote makes it the active one.
        activeID_ = from;
        publishPhase(liveOrPaused(), Live::Toast::connected);
    } else if (*activeID_ != from) {
        return;
    }

    // The same two bytes are read both ways: 0xFFFF is 65535 as a key code and -1 as a movement.
    const std::uint16_t a = readU16(packet, 1);
    const std::int16_t b = readI16(packet, 3);
    const auto signedA = static_cast<std::int16_t>(a);

    // Handled ahead of the pausedHere_ test, so the remote's own state is still tracked while
    // paused on this side. The phase is live only when neither side is paused.
    if (kind == kPause) {
        // The remote's pause is shown and lets go of held input; it blocks nothing.
        pausedThere_ = a != 0;
        if (pausedThere_)
            releaseInputs();
        publishPhase(pausedThere_ || pausedHere_ ? Live::Phase::paused : Live::Phase::live,
                     pausedThere_ ? Live::Toast::paused : Live::Toast::resumed);
        return;
    }
    if (pausedHere_)
        return;

    switch (kind) {
        case kAim: {
            std::optional<std::uint16_t> stamp;
            if (packet.size() >= kStampedSize)
                stamp = readU16(packet, 5);
            // Values travel in hundredths: 1250 becomes 12.5. A packet of five or six bytes passes
            // no stamp.
            pointer_.aimAt(signedA / 100.0, b / 100.0, stamp);
            break;
        }
        case kLeftClick:
        case kRightClick:
            // The count goes out before the click, so the panel never lags behind it.
            onMain([](Live& live) { live.clicks.set(live.clicks.get() + 1); });
            buttons_.click(kind == kLeftClick ? MouseButton::left : MouseButton::right,
                           pointer_.remoteTime(packet));
            break;
        case kScroll:
            buttons_.scrollBy(signedA, b);
            break;
        case kCentred:
            onMain([](Live& live) { live.showToast(Live::Toast::centered); });
            break;
        case kDrag:
            if (a != 0) {
                buttons_.beginDrag(pointer_.remoteTime(packet));
            } else {
                buttons_.endDrag(pointer_.remoteTime(packet));
            }
            break;
        case kMove:
            // Values travel in quarters: 10 becomes 2.5.
            pointer_.moveBy(signedA * 0.25, b * 0.25);
            break;
        case kMouseButton:
            // b has three cases: 0 gives false and false, 1 gives true and true, and any other
            // value gives true and false.
            buttons_.setButton(a != 0 ? MouseButton::right : MouseButton::left, b != 0, b == 1);
            break;
        case kKeyTap:
            // Byte 3 is passed alone and unsigned, not as part of the signed b.
            keyboard_.tapKey(a, packet[3]);
            break;
        case kMediaKey:
            if (isMediaKey(a))
                keyboard_.mediaKey(a);
            break;
        case kGamepadButton:
            // Does nothing for a code that maps to no button, or when there is no pad.
            if (const auto button = gamepadButton(a); button && pad_)
                pad_->press(*button, b != 0);
            break;
        case kKey:
            keyboard_.setKey(a, b != 0);
            break;
        default:
            break;
    }
}

}  // namespace nivlet
