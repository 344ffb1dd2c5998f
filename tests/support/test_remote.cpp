/*
 * Seals frames into datagrams, exchanges them with a loopback port over UDP and decodes the
 * replies. Sending runs from seal to sendRaw; acks drains the socket through receiveAll and hands
 * each datagram to openAck. The socket is non-blocking, which lets receiveAll stop once nothing is
 * waiting and leaves the waiting in receiveWithin to poll.
 */
#include "support/test_remote.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace nivlet {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

Bytes encodeFrame(const Frame& frame) {
    auto bytes = writeFrame(frame);
    if (!bytes) {
        ADD_FAILURE() << "frame does not encode";
        return {};
    }
    return *bytes;
}

TestRemote::TestRemote(const DatagramKey& key, std::uint16_t port) : key_(key), port_(port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("test remote: socket");
    // Port 0 makes the kernel pick a free port, which getsockname reports below for localPort_.
    const sockaddr_in local = loopback(0);
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand
    // before the throw.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        throw std::runtime_error("test remote: bind");
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    localPort_ = ntohs(bound.sin_port);
}

TestRemote::~TestRemote() {
    if (fd_ >= 0)
        ::close(fd_);
}

Bytes TestRemote::seal(const Frame& frame, std::uint32_t sequence, Direction direction) const {
    auto sealed = sealDatagram(key_, encodeFrame(frame), frame.session, sequence, direction);
    if (!sealed)
        throw std::runtime_error("test remote: seal");
    return *sealed;
}

Bytes TestRemote::send(const Frame& frame, std::uint32_t sequence) {
    Bytes datagram = seal(frame, sequence);
    sendRaw(datagram);
    return datagram;
}

void TestRemote::sendRaw(ByteView datagram) {
    const sockaddr_in to = loopback(port_);
    const ssize_t n = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // An error returns -1, which also differs from the size, so this one test covers both cases.
    if (n != static_cast<ssize_t>(datagram.size()))
        throw std::runtime_error("test remote: sendto");
}

std::vector<Bytes> TestRemote::receiveAll() {
    std::vector<Bytes> out;
    std::array<std::uint8_t, 2048> buffer;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        // An empty queue shows up as EAGAIN and ends the loop; a zero-length datagram gives n == 0
        // and is kept as an empty entry.
        if (n < 0)
            break;
        out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
}

std::optional<TestRemote::Ack> TestRemote::openAck(ByteView datagram) const {
    auto opened = openDatagram(key_, datagram, Direction::toRemote);
    // The size test comes before the index, so an empty plaintext is never read.
    if (!opened || opened->plaintext.size() != kAckSize || opened->plaintext[0] != kAckMarker) {
        return std::nullopt;
    }
    const Bytes& p = opened->plaintext;
    // The envelope's own sequence becomes replySeq; the number read from the plaintext at 3
    // becomes Ack::sequence.
    return Ack{opened->session, opened->sequence, readU16(p, 1), readU32(p, 3)};
}

std::vector<TestRemote::Ack> TestRemote::acks() {
    std::vector<Ack> out;
    for (const auto& datagram : receiveAll()) {
        if (auto ack = openAck(datagram)) {
            out.push_back(*ack);
        } else {
            ++unopened;
        }
    }
    return out;
}

std::optional<Bytes> TestRemote::receiveWithin(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::array<std::uint8_t, 2048> buffer;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n >= 0)
            return Bytes(buffer.begin(), buffer.begin() + n);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast truncates to whole milliseconds, so 0.9 ms left counts as 0 and ends the wait.
        // The read comes first, so a datagram already waiting is returned even for zero seconds.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

}  // namespace nivlet
