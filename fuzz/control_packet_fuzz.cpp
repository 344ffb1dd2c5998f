// handlePacket must take any packet from an active or a new remote without crashing.
#include "support/receiver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const nivlet::Uuid kRemotes[2] = {nivlet::Uuid::random(), nivlet::Uuid::random()};
    nivlet::ReceiverHarness h;
    h.live->onFind = [] {};
    // Byte 0 picks the sender; the rest is a run of packets, each after its length byte.
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        h.receiver->handlePacket(nivlet::ByteView(data + at + 1, n), kRemotes[data[0] & 1]);
        h.queue.runUntilIdle();
        at += 1 + n;
    }
    return 0;
}
