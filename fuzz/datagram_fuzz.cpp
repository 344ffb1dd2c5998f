// The Wi-Fi intake must take any datagram without crashing: raw bytes (which fail to open)
// and, more usefully, arbitrary plaintexts sealed with the receiver's own key.
#include <netinet/in.h>

#include "link/datagram.h"
#include "support/receiver_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivlet;
    ReceiverHarness h;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    from.sin_port = htons(40000);
    const auto* address = reinterpret_cast<const sockaddr*>(&from);
    // A run of records: [mode][session][sequence][length][bytes]. Mode bit 0: seal the
    // bytes as a plaintext; otherwise hand them over as a raw datagram.
    for (std::size_t at = 0; at + 10 <= size;) {
        const bool seal = (data[at] & 1) != 0;
        const std::uint32_t session = readU32(ByteView(data, size), at + 1) % 4;  // few sessions
        const std::uint32_t sequence = readU32(ByteView(data, size), at + 5);
        const std::size_t n = std::min<std::size_t>(data[at + 9], size - at - 10);
        const ByteView bytes(data + at + 10, n);
        if (seal) {
            if (auto d = sealDatagram(h.receiver->key(), bytes, session, sequence,
                                      Direction::toReceiver))
                h.receiver->intake().takeDatagram(*d, address, sizeof from);
        } else {
            h.receiver->intake().takeDatagram(bytes, address, sizeof from);
        }
        h.queue.runUntilIdle();
        at += 10 + n;
    }
    return 0;
}
