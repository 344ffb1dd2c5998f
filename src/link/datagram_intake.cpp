// Wi-Fi datagrams: the socket, the drain loop and the sealed intake.
#include "link/datagram_intake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/weak_call.h"

namespace nivlet {

namespace {

constexpr std::size_t kReceiveBuffer = 2048;
// More than the socket's default buffer holds of frame-sized datagrams: a drain that goes
// past this is reading datagrams as fast as they arrive, which only a flood does.
constexpr int kDrainBatch = 512;
constexpr socklen_t kAddressBuffer = 128;
static_assert(sizeof(sockaddr_storage) >= kAddressBuffer);

bool bindTo(int fd, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::shared_ptr<DatagramIntake> DatagramIntake::create(Deps deps, Options options) {
    return std::shared_ptr<DatagramIntake>(new DatagramIntake(std::move(deps), options));
}

DatagramIntake::DatagramIntake(Deps deps, Options options)
    : queue_(deps.queue),
      sessions_(deps.sessions),
      takeFrame_(std::move(deps.takeFrame)),
      options_(options) {
    if (sodium_init() < 0)
        std::abort();
    randombytes_buf(key_.data(), key_.size());
}

DatagramIntake::~DatagramIntake() {
    watch_.reset();
    if (socket_ >= 0)
        ::close(socket_);
    sodium_memzero(key_.data(), key_.size());
}

void DatagramIntake::open() {
    NIVLET_ASSERT_ON(queue_);
    // Close-on-exec: a copy we start (the update's) must not hold our port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a socket there is no Wi-Fi transport, and nothing to say about it.
    if (fd < 0)
        return;

    // A second copy of Nivlet (or anything else) may hold the usual port.
    const bool bound = bindTo(fd, options_.port) || bindTo(fd, 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool named = bound &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                       local.sin_family == AF_INET;
    const int flags = named ? ::fcntl(fd, F_GETFL) : -1;
    const bool nonBlocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    if (!nonBlocking) {
        ::close(fd);
        std::fputs("Wi-Fi is off: couldn't open a port. Bluetooth still works.\n", stdout);
        return;
    }

    socket_ = fd;
    port_ = ntohs(local.sin_port);
    watch_ = queue_.watchReadable(fd, weakCall(weak_from_this(), &DatagramIntake::readDatagrams));
    std::printf("Listening for Wi-Fi on port %u.\n", static_cast<unsigned>(port_));
}

void DatagramIntake::readDatagrams() {
    NIVLET_ASSERT_ON(queue_);
    if (socket_ < 0)
        return;
    // One buffer per readiness event, reused for every datagram of the drain.
    std::array<std::uint8_t, kReceiveBuffer> buffer;
    sockaddr_storage from;
    for (int taken = 0; taken < kDrainBatch; ++taken) {
        socklen_t fromLength = kAddressBuffer;
        const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An empty datagram reads as 0 too; it is dropped below and the drain goes on, so
        // that what queued behind it is not left waiting for the next readiness event.
        if (n < 0)
            return;
        takeDatagram(ByteView(buffer.data(), static_cast<std::size_t>(n)),
                     reinterpret_cast<const sockaddr*>(&from),
                     std::min(fromLength, kAddressBuffer));
    }
    // Under a flood the socket never runs dry: the rest is read in a task of its own, so
    // that the frame loop (and with it the release of keys of silent remotes) runs between.
    queue_.post(weakCall(weak_from_this(), &DatagramIntake::readDatagrams));
}

void DatagramIntake::takeDatagram(ByteView datagram, const sockaddr* from, socklen_t fromLength) {
    NIVLET_ASSERT_ON(queue_);
    auto opened = openDatagram(key_, datagram, Direction::toReceiver);
    if (!opened)
        return;
    const auto frame = decodeFrame(opened->plaintext);
    if (!frame || frame->session != opened->session)
        return;

    const std::uint32_t number = opened->session;
    const std::uint32_t sequence = opened->sequence;
    // Replays, duplicates and late arrivals; numbers do not wrap. Nothing is stored
    // for a datagram that fails the check.
    if (sessions_.highestSeq(number) >= sequence)
        return;
    Session& session = sessions_.stored(number);
    session.highestSeq = sequence;
    const auto* fromBytes = reinterpret_cast<const std::uint8_t*>(from);
    if (!session.address)
        session.address.emplace();
    session.address->assign(fromBytes, fromBytes + fromLength);  // reuses its storage

    takeFrame_(*frame);

    if (!frame->wantAck && frame->events.empty())
        return;
    replySeq_ += 1;
    // 0 when the frame retired its session.
    const auto& stored = sessions_.byNumber();
    const auto it = stored.find(number);
    const std::uint16_t lastRseq = it != stored.end() ? it->second.lastRseq.value_or(0) : 0;
    const auto reply = sealDatagram(key_, ackPlaintext(lastRseq, sequence), number, replySeq_,
                                    Direction::toRemote);
    if (!reply)
        return;
    // Not checked: a lost acknowledgement is no different from one lost on the air.
    (void)::sendto(socket_, reply->data(), reply->size(), 0, from, fromLength);
}

}  // namespace nivlet
