#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "link/datagram.h"

namespace nivlet::remote {

// Sealed datagrams to the receiver's port, and its acknowledgements.
class WifiLink {
  public:
    struct Ack {
        std::uint32_t session = 0;
        std::uint32_t replySeq = 0;
        std::uint16_t lastRseq = 0;
        std::uint32_t sequence = 0;
    };

    // Absent (with |why|) when the socket cannot be made or |host| is not an IPv4 address.
    static std::optional<WifiLink> open(const DatagramKey& key, const std::string& host,
                                        std::uint16_t port, std::string* why);
    WifiLink(WifiLink&& other) noexcept;
    WifiLink& operator=(WifiLink&&) = delete;
    WifiLink(const WifiLink&) = delete;
    ~WifiLink();

    // Seals |frame| as datagram |sequence| of |session| and sends it; false when it did
    // not go out.
    bool send(ByteView frame, std::uint32_t session, std::uint32_t sequence);
    // The acknowledgements waiting, or the first ones to arrive within |seconds|;
    // datagrams that do not open are counted in |unopened|.
    std::vector<Ack> receive(double seconds);

    int unopened = 0;

  private:
    WifiLink(DatagramKey key, int fd) : key_(key), fd_(fd) {}
    DatagramKey key_;
    int fd_ = -1;
};

}  // namespace nivlet::remote
