#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/bytes.h"
#include "base/work_queue.h"
#include "link/datagram.h"
#include "link/frame.h"
#include "link/sessions.h"

namespace nivlet {

// Wi-Fi datagrams in: the socket and its port, the key they are sealed with (made here,
// once, never stored) and the sequence of our acknowledgements. A datagram that opens,
// decodes to a frame of its own session and is newer than anything that session sent
// updates the session (sequence, address) and goes on to the frame handler; a frame that
// wants an acknowledgement, or carries events, gets one. Lives on its queue.
class DatagramIntake : public std::enable_shared_from_this<DatagramIntake> {
  public:
    struct Deps {
        WorkQueue& queue;
        Sessions& sessions;
        // Takes a frame that passed the checks; its session is stored by then.
        std::function<void(const Frame&)> takeFrame;
    };
    struct Options {
        // Tried first; any free port when it is taken.
        std::uint16_t port = kDatagramPort;
    };

    static std::shared_ptr<DatagramIntake> create(Deps deps, Options options);
    ~DatagramIntake();
    DatagramIntake(const DatagramIntake&) = delete;
    DatagramIntake& operator=(const DatagramIntake&) = delete;

    // Opens the socket and watches it; says on standard output which port it listens on,
    // or that Wi-Fi is off.
    void open();
    // Reads what is queued on the socket, a bounded batch per call.
    void readDatagrams();
    void takeDatagram(ByteView datagram, const sockaddr* from, socklen_t fromLength);

    // 0 until open() succeeds.
    std::uint16_t port() const { return port_; }
    const DatagramKey& key() const { return key_; }
    int socket() const { return socket_; }
    // Acknowledgements sent so far (the sequence of the last one).
    std::uint32_t replySeq() const { return replySeq_; }

  private:
    DatagramIntake(Deps deps, Options options);

    WorkQueue& queue_;
    Sessions& sessions_;
    std::function<void(const Frame&)> takeFrame_;
    Options options_;
    int socket_ = -1;
    std::unique_ptr<FdWatch> watch_;
    std::uint16_t port_ = 0;
    std::uint32_t replySeq_ = 0;
    DatagramKey key_{};
};

}  // namespace nivlet
