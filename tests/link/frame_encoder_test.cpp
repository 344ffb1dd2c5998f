/*
 * Checks that writing a frame and decoding the bytes gives the same frame back, and that packets
 * which no event section can carry are refused.
 */
#include "link/frame_encoder.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(WriteFrame, DecodesBackToTheSameFrame) {
    Frame full{0xDEADBEEF,
               0xFFFF,
               true,
               PointerTotals{-1, 2, INT32_MIN, INT32_MAX},
               Frame::Aim{-9000, 4500, 65535},
               Sticks{-32768, 32767, 0, -1},
               {Frame::Event{7, PointerTotals{1, 2, 3, 4}, Bytes{8, 4, 0, 0, 0}},
                Frame::Event{8, PointerTotals{}, Bytes(237, 0x55)}}};
    const Frame bare{1, 5, false, std::nullopt, std::nullopt, std::nullopt, {}};
    for (const Frame& f : {full, bare}) {
        const auto bytes = writeFrame(f);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(decodeFrame(*bytes), f);
    }
    // Marker 0x80 asks for no acknowledgement; session and tick follow, low byte first.
    EXPECT_EQ(*writeFrame(bare), (Bytes{0x80, 1, 0, 0, 0, 5, 0}));
}

TEST(WriteFrame, RefusesPacketsNoSectionCanHold) {
    Frame f{1, 1, false, std::nullopt, std::nullopt, std::nullopt, {Frame::Event{1, {}, {}}}};
    EXPECT_FALSE(writeFrame(f));
    // The length byte counts 18 bytes plus the packet: 237 gives 255, while 238 would need 256.
    f.events[0].packet = Bytes(238, 1);
    EXPECT_FALSE(writeFrame(f));
}

}  // namespace
}  // namespace nivlet
