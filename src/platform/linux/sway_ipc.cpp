/*
 * Asks sway over its Unix socket for the workspaces and turns the JSON reply into rectangles.
 * swayUsableAreas connects without blocking, sends a request that is a header alone, reads a
 * header and then the body it announces, and passes that to visibleWorkspaceRects. One deadline,
 * set before connecting, covers these steps, so a slow peer cannot stretch the wait by answering
 * in small pieces. A failure on the way gives an absent result, while a reply without usable
 * workspaces gives an empty list.
 */
#include "platform/linux/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace nivlet {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr std::size_t kMagicSize = 6;
// After the 6 bytes of magic come the payload length and the message type, 4 bytes each: 14 in
// all.
constexpr std::size_t kHeaderSize = kMagicSize + 8;
constexpr std::uint32_t kGetWorkspaces = 1;
// A reply larger than this is not one we asked for.
constexpr std::uint32_t kMaxReply = 1 << 22;

using SteadyClock = std::chrono::steady_clock;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Waits for |events| on |fd| until |deadline|.
bool ready(int fd, short events, SteadyClock::time_point deadline) {
    // The time left is worked out anew each round, so signals that interrupt poll do not lengthen
    // the wait. Less than a millisecond rounds down to 0 and counts as expired.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        // An error or hang-up without the wanted event is a failure.
        if (n > 0)
            return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const char* data, std::size_t size, SteadyClock::time_point deadline) {
    while (size > 0) {
        if (!ready(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, SteadyClock::time_point deadline) {
    while (size > 0) {
        if (!ready(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the peer closed before |size| bytes had come.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace

std::vector<Rect> visibleWorkspaceRects(std::string_view json) {
    std::vector<Rect> rects;
    // With exceptions turned off, bad JSON gives a discarded value, which is not an array.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_array())
        return rects;
    for (const auto& ws : parsed) {
        if (!ws.is_object() || !ws.value("visible", false) || !ws.contains("rect") ||
            !ws["rect"].is_object())
            continue;
        const auto& r = ws["rect"];
        // Missing numbers become 0, so a rectangle without a width or height is dropped below.
        const Rect rect{r.value("x", 0.0), r.value("y", 0.0), r.value("width", 0.0),
                        r.value("height", 0.0)};
        if (rect.width > 0 && rect.height > 0)
            rects.push_back(rect);
    }
    return rects;
}

std::optional<std::vector<Rect>> swayUsableAreas(const std::string& socketPath, int timeoutMs) {
    std::string path = socketPath;
    if (path.empty()) {
        const char* env = std::getenv("SWAYSOCK");
        if (!env || !env[0])
            return std::nullopt;
        path = env;
    }
    sockaddr_un addr{};
    // >= keeps room for the terminating zero, which the memcpy below copies too.
    if (path.size() >= sizeof addr.sun_path)
        return std::nullopt;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::nullopt;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        !(errno == EINPROGRESS && ready(fd.get(), POLLOUT, deadline)))
        return std::nullopt;

    char header[kHeaderSize];
    // Both numbers go out in the machine's own byte order, as the protocol has them; length 0
    // means that no payload follows.
    const std::uint32_t length = 0, type = kGetWorkspaces;
    std::memcpy(header, kMagic, kMagicSize);
    std::memcpy(header + kMagicSize, &length, 4);
    std::memcpy(header + kMagicSize + 4, &type, 4);
    if (!sendAll(fd.get(), header, sizeof header, deadline) ||
        !readAll(fd.get(), header, sizeof header, deadline) ||
        std::memcmp(header, kMagic, kMagicSize) != 0)
        return std::nullopt;
    std::uint32_t replyLength = 0, replyType = 0;
    std::memcpy(&replyLength, header + kMagicSize, 4);
    std::memcpy(&replyType, header + kMagicSize + 4, 4);
    // Checked before the allocation below, so a wrong length cannot ask for more than 4 MiB.
    if (replyType != kGetWorkspaces || replyLength > kMaxReply)
        return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!readAll(fd.get(), reply.data(), reply.size(), deadline))
        return std::nullopt;
    return visibleWorkspaceRects(reply);
}

}  // namespace nivlet
