/*
 * Carries frames to a receiver over UDP as sealed datagrams and collects its acknowledgements.
 * open() yields a link that owns a connected, non-blocking socket until it is destroyed. send()
 * and receive() share that socket and one key, and the direction value tells outgoing datagrams
 * from incoming ones. Matching acknowledgements to frames is left to the caller.
 */
#include "wifi_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace nivlet::remote {

std::optional<WifiLink> WifiLink::open(const DatagramKey& key, const std::string& host,
                                       std::uint16_t port, std::string* why) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
        *why = "not an IPv4 address: " + host;
        return std::nullopt;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = "no UDP socket";
        return std::nullopt;
    }
    // Connected: only the receiver's answers come in.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        *why = "cannot reach " + host;
        return std::nullopt;
    }
    return WifiLink(key, fd);
}

WifiLink::WifiLink(WifiLink&& other) noexcept
    : unopened(other.unopened), key_(other.key_), fd_(other.fd_) {
    // Without this, the moved-from link's destructor would close the socket the new link is using.
    other.fd_ = -1;
}

WifiLink::~WifiLink() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool WifiLink::send(ByteView frame, std::uint32_t session, std::uint32_t sequence) {
    auto sealed = sealDatagram(key_, frame, session, sequence, Direction::toReceiver);
    if (!sealed)
        return false;
    // The socket does not block, so a full send buffer also ends in false, with nothing queued for
    // a retry.
    return ::send(fd_, sealed->data(), sealed->size(), 0) == static_cast<ssize_t>(sealed->size());
}

std::vector<WifiLink::Ack> WifiLink::receive(double seconds) {
    std::vector<Ack> acks;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
    for (;;) {
        std::uint8_t buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            auto opened = openDatagram(key_, ByteView(buffer, static_cast<std::size_t>(n)),
                                       Direction::toRemote);
            if (!opened || opened->plaintext.size() != kAckSize ||
                opened->plaintext[0] != kAckMarker) {
                // Also counts datagrams that open but have the wrong size or marker.
                ++unopened;
                continue;
            }
            // replySeq is the answer's own datagram sequence, while sequence comes from payload
            // bytes 3 to 6.
            acks.push_back(Ack{opened->session, opened->sequence, readU16(opened->plaintext, 1),
                               readU32(opened->plaintext, 3)});
            continue;
        }
        if (!acks.empty())
            return acks;
        // The deadline is fixed, so rejected datagrams do not prolong the wait. Fractions of a
        // millisecond are cut: receive(0.0005) drains the queue without waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return acks;
        // Timeout, signal or data, the loop goes back to recv, which decides.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

}  // namespace nivlet::remote
