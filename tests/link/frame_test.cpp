/*
 * Feeds hand-built bytes to decodeFrame and compares the fields, so the layout is spelled out here
 * without encodeFrame. A frame is a marker, a 32-bit session and a 16-bit tick, low byte first,
 * followed by sections of type, length and body; the helpers build one section each and are joined
 * with +. A wrong marker, a short header or a section that runs past the end rejects the whole
 * frame, while an unknown or wrongly sized section leaves it valid.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

// Session 1, tick 5. The marker's low bit asks for an acknowledgement: 0x81 does, 0x80 does not.
Bytes header(std::uint8_t marker = 0x81) {
    return {marker, 1, 0, 0, 0, 5, 0};
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// extra adds filler behind the four totals and raises the length byte with it: 4 gives a length of
// 20. The filler must not reach the totals.
Bytes pointerSection(std::int32_t x, std::int32_t y, std::int32_t v, std::int32_t h,
                     std::uint8_t extra = 0) {
    Bytes out{1, static_cast<std::uint8_t>(16 + extra)};
    for (auto value : {x, y, v, h}) appendU32(out, static_cast<std::uint32_t>(value));
    out.resize(out.size() + extra, 0xEE);
    return out;
}

// The casts keep the two's-complement bits, so -20 travels as 0xFFEC.
Bytes aimSection(std::int16_t left, std::int16_t up, std::uint16_t ms) {
    Bytes out{2, 6};
    appendU16(out, static_cast<std::uint16_t>(left));
    appendU16(out, static_cast<std::uint16_t>(up));
    appendU16(out, ms);
    return out;
}

// The length covers the 2-byte event number, 16 bytes of totals and the packet. The totals are
// fixed at 1, 2, 3, 4.
Bytes eventSection(std::uint16_t rseq, Bytes packet) {
    Bytes out{4, static_cast<std::uint8_t>(18 + packet.size())};
    appendU16(out, rseq);
    for (int i = 0; i < 4; ++i) appendU32(out, static_cast<std::uint32_t>(i + 1));
    return out + packet;
}

// In the last case section 9 promises four bytes and brings one. Even an unknown type has to fit,
// and the good aim section before it does not save the frame.
TEST(DecodeFrame, RejectsWhatIsNotAFrame) {
    const struct {
        const char* name;
        Bytes in;
    } kCases[] = {
        {"empty", {}},
        {"six bytes", {0x81, 1, 0, 0, 0, 5}},
        {"marker 0x82", {0x82, 1, 0, 0, 0, 5, 0}},
        {"marker 0x7F", {0x7F, 1, 0, 0, 0, 5, 0}},
        {"marker 0x00", {0x00, 1, 0, 0, 0, 5, 0}},
        {"section past the end", header() + Bytes{1, 16} + Bytes(15, 0)},
        {"later section past the end", header() + aimSection(1, 2, 3) + Bytes{9, 4, 0}},
    };
    for (const auto& c : kCases) EXPECT_FALSE(decodeFrame(c.in)) << c.name;
}

TEST(DecodeFrame, HeaderAlone) {
    auto f = decodeFrame(Bytes{0x81, 1, 0, 0, 0, 5, 0});
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (Frame{1, 5, true, std::nullopt, std::nullopt, std::nullopt, {}}));
    // With all bits set, session and tick must come out as unsigned maxima.
    auto g = decodeFrame(Bytes{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->wantAck);
    EXPECT_EQ(g->session, 0xFFFFFFFFu);
    EXPECT_EQ(g->tick, 0xFFFF);
}

// A short pointer section clears totals read earlier, but a short aim section is ignored. An event
// needs at least one packet byte, hence 19.
TEST(DecodeFrame, SectionRules) {
    const PointerTotals kTotals{-1, 2, 3, 4};
    const struct {
        const char* name;
        Bytes in;
        std::optional<PointerTotals> pointer;
        std::optional<Frame::Aim> aim;
        std::size_t events;
    } kCases[] = {
        {"one trailing byte", header() + Bytes{1}, std::nullopt, std::nullopt, 0},
        {"short pointer takes back an earlier one",
         header() + pointerSection(-1, 2, 3, 4) + Bytes{1, 4, 0, 0, 0, 0}, std::nullopt,
         std::nullopt, 0},
        {"long pointer uses the first 16 bytes", header() + pointerSection(-1, 2, 3, 4, 4), kTotals,
         std::nullopt, 0},
        {"last valid pointer wins",
         header() + pointerSection(9, 9, 9, 9) + pointerSection(-1, 2, 3, 4), kTotals, std::nullopt,
         0},
        {"short aim leaves the earlier aim",
         header() + aimSection(10, -20, 30) + Bytes{2, 5, 0, 0, 0, 0, 0}, std::nullopt,
         Frame::Aim{10, -20, 30}, 0},
        {"unknown section skipped",
         header() + pointerSection(-1, 2, 3, 4) + Bytes{9, 3, 7, 7, 7} + aimSection(1, 2, 3),
         kTotals, Frame::Aim{1, 2, 3}, 0},
        {"event of 18 bytes dropped", header() + Bytes{4, 18} + Bytes(18, 0) + aimSection(1, 2, 3),
         std::nullopt, Frame::Aim{1, 2, 3}, 0},
        {"event of 19 bytes kept", header() + eventSection(7, {8}), std::nullopt, std::nullopt, 1},
    };
    for (const auto& c : kCases) {
        auto f = decodeFrame(c.in);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->pointer, c.pointer) << c.name;
        EXPECT_EQ(f->aim, c.aim) << c.name;
        EXPECT_EQ(f->events.size(), c.events) << c.name;
    }
}

TEST(DecodeFrame, EventsAndSticksInWireOrder) {
    Bytes sticks{3, 8};
    for (std::int16_t v : {-32768, 1, -2, 32767}) appendU16(sticks, static_cast<std::uint16_t>(v));
    auto f = decodeFrame(header(0x80) + eventSection(5, {1, 0, 0, 0, 0}) + sticks +
                         eventSection(4, {14, 1, 2}));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sticks, (Sticks{-32768, 1, -2, 32767}));
    ASSERT_EQ(f->events.size(), 2u);
    EXPECT_EQ(f->events[0], (Frame::Event{5, PointerTotals{1, 2, 3, 4}, Bytes{1, 0, 0, 0, 0}}));
    // Event 4 stays behind event 5: the decoder neither sorts nor drops, which is left to the
    // receiver.
    EXPECT_EQ(f->events[1].rseq, 4);
    EXPECT_EQ(f->events[1].packet, (Bytes{14, 1, 2}));
}

}  // namespace
}  // namespace nivlet
