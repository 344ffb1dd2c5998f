/*
 * Appends a frame's header and sections to one buffer, with section types and lengths written as
 * literals that must stay in step with the switch in decodeFrame. Only event sections vary in
 * length, and one event that does not fit gives up the whole frame.
 */
#include "link/frame_encoder.h"

namespace nivlet {

namespace {

constexpr std::size_t kEventHead = 18;  // rseq, then the event's totals
// The length field is one byte, so an event's packet can take at most 255 - 18 = 237 bytes.
constexpr std::size_t kMaxSection = 255;

void appendTotals(Bytes& out, const PointerTotals& t) {
    for (auto v : {t.moveX, t.moveY, t.scrollV, t.scrollH}) {
        appendU32(out, static_cast<std::uint32_t>(v));
    }
}

}  // namespace

std::optional<Bytes> writeFrame(const Frame& frame) {
    Bytes out{frame.wantAck ? kFrameMarkerAck : kFrameMarker};
    appendU32(out, frame.session);
    appendU16(out, frame.tick);
    if (frame.pointer) {
        out.insert(out.end(), {1, 16});
        appendTotals(out, *frame.pointer);
    }
    if (frame.aim) {
        out.insert(out.end(), {2, 6});
        appendU16(out, static_cast<std::uint16_t>(frame.aim->left));
        appendU16(out, static_cast<std::uint16_t>(frame.aim->up));
        appendU16(out, frame.aim->ms);
    }
    if (frame.sticks) {
        out.insert(out.end(), {3, 8});
        const Sticks& s = *frame.sticks;
        for (auto v : {s.leftX, s.leftY, s.rightX, s.rightY}) {
            appendU16(out, static_cast<std::uint16_t>(v));
        }
    }
    for (const auto& e : frame.events) {
        // An empty packet would give length 18, which decodeFrame skips; one of 238 bytes would
        // give 256, which becomes 0 in the length byte.
        if (e.packet.empty() || e.packet.size() > kMaxSection - kEventHead)
            return std::nullopt;
        out.push_back(4);
        out.push_back(static_cast<std::uint8_t>(kEventHead + e.packet.size()));
        appendU16(out, e.rseq);
        appendTotals(out, e.pointer);
        out.insert(out.end(), e.packet.begin(), e.packet.end());
    }
    return out;
}

Bytes commandPacket(std::uint8_t kind, std::uint16_t a, std::int16_t b) {
    Bytes out{kind};
    appendU16(out, a);
    appendU16(out, static_cast<std::uint16_t>(b));
    return out;
}

}  // namespace nivlet
