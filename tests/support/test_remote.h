#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "link/datagram.h"
#include "link/frame.h"
#include "link/frame_encoder.h"

namespace nivlet {

// The wire bytes of |frame|; a frame that cannot be written fails the test.
Bytes encodeFrame(const Frame& frame);

// A phone on Wi-Fi, played over a real UDP socket on 127.0.0.1: it seals frames with the
// receiver's key, sends them to the receiver's port and reads the acknowledgements.
class TestRemote {
  public:
    // One acknowledgement as the remote opens it.
    struct Ack {
        std::uint32_t session = 0;
        std::uint32_t replySeq = 0;
        std::uint16_t lastRseq = 0;
        std::uint32_t sequence = 0;
        friend bool operator==(const Ack&, const Ack&) = default;
    };

    TestRemote(const DatagramKey& key, std::uint16_t port);
    ~TestRemote();
    TestRemote(const TestRemote&) = delete;
    TestRemote& operator=(const TestRemote&) = delete;

    // The envelope of |frame| under datagram number |sequence|, sealed in |direction|.
    Bytes seal(const Frame& frame, std::uint32_t sequence,
               Direction direction = Direction::toReceiver) const;
    // Sends |frame| sealed under |sequence| and returns the bytes that went out.
    Bytes send(const Frame& frame, std::uint32_t sequence);
    // Sends raw bytes as one datagram.
    void sendRaw(ByteView datagram);

    // Everything waiting on the socket now, without blocking.
    std::vector<Bytes> receiveAll();
    // The acknowledgements waiting now; datagrams that do not open are counted in |unopened|.
    std::vector<Ack> acks();
    // Waits up to |seconds| for one datagram (for a receiver in another thread or process).
    std::optional<Bytes> receiveWithin(double seconds);
    // Opens an acknowledgement; absent when it is not one.
    std::optional<Ack> openAck(ByteView datagram) const;

    std::uint16_t localPort() const { return localPort_; }
    int unopened = 0;

  private:
    DatagramKey key_;
    std::uint16_t port_;
    std::uint16_t localPort_ = 0;
    int fd_ = -1;
};

}  // namespace nivlet
