/*
 * Decodes a received frame in one pass: a marker, session and tick in 7 bytes, then sections of
 * type, length and value. Pointer, aim and sticks each hold one value that a later section can
 * replace, while events are appended in wire order.
 */
#include "link/frame.h"

namespace nivlet {

namespace {

enum SectionType : std::uint8_t { kPointer = 1, kAim = 2, kSticks = 3, kEvent = 4 };

PointerTotals readTotals(ByteView v, std::size_t at) {
    return PointerTotals{readI32(v, at), readI32(v, at + 4), readI32(v, at + 8),
                         readI32(v, at + 12)};
}

}  // namespace

std::optional<Frame> decodeFrame(ByteView b) {
    const std::size_t n = b.size();
    if (n < 7)
        return std::nullopt;
    if (b[0] != kFrameMarker && b[0] != kFrameMarkerAck)
        return std::nullopt;

    Frame frame;
    frame.wantAck = (b[0] & 1) != 0;
    frame.session = readU32(b, 1);
    frame.tick = readU16(b, 5);

    std::size_t pos = 7;
    // A single byte left at the end cannot hold a type and a length, and is ignored.
    while (pos + 2 <= n) {
        const std::uint8_t type = b[pos];
        const std::size_t len = b[pos + 1];
        const std::size_t end = pos + 2 + len;
        // A section running past the end rejects the whole frame, including what was already
        // decoded.
        if (end > n)
            return std::nullopt;
        const ByteView value = b.subspan(pos + 2, len);
        switch (type) {
            case kPointer:
                // A short pointer section takes back the totals of an earlier one.
                if (len >= 16) {
                    frame.pointer = readTotals(value, 0);
                } else {
                    frame.pointer.reset();
                }
                break;
            case kAim:
                if (len >= 6)
                    frame.aim = Frame::Aim{readI16(value, 0), readI16(value, 2), readU16(value, 4)};
                break;
            case kSticks:
                if (len >= 8) {
                    frame.sticks = Sticks{readI16(value, 0), readI16(value, 2), readI16(value, 4),
                                          readI16(value, 6)};
                }
                break;
            case kEvent:
                // Two bytes of number, 16 of totals and at least one of packet, so the packet's
                // kind byte exists.
                if (len >= 19) {
                    frame.events.push_back(Frame::Event{readU16(value, 0), readTotals(value, 2),
                                                        Bytes(value.begin() + 18, value.end())});
                }
                break;
            // Unknown types are skipped by their length.
            default:
                break;
        }
        pos = end;
    }
    return frame;
}

}  // namespace nivlet
