#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace nivlet {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kAnswer[] = "ok\n";
// Between two tries while the other copy starts or ends.
constexpr int kRetryMilliseconds = 20;

// Closes its descriptor on every way out of a scope; release() hands the descriptor to a new owner
// and leaves -1 behind.
struct Fd {
    explicit Fd(int v = -1) : fd(v) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() { return std::exchange(fd, -1); }
    int fd;
};

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating NUL must fit too: Linux has 108 bytes here, so 107 characters is the longest
    // path.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, since poll() takes a negative timeout as wait forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string errorText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// A folder this user owns and nobody else may enter or write to.
bool isPrivateFolder(const fs::path& folder) {
    // lstat, so a link to a private folder does not pass. The mask refuses any group or other bit:
    // 0700 passes, 0750 leaves 050 and fails.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

enum class Reach { answered, nobody, noAnswer };

// One try at the running copy: connect, then wait for its answer until |deadline|. The
// socket never blocks: a blocking connect to a full queue would wait past any deadline.
Reach reachRunning(const sockaddr_un& address, Clock::time_point deadline) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0)
        return Reach::nobody;
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full queue (EAGAIN) is a copy that does not answer yet; no socket, nobody.
        if (errno == EAGAIN)
            return Reach::noAnswer;
        if (errno != EINPROGRESS)
            return Reach::nobody;
        pollfd p{s.fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&p, 1, millisecondsLeft(deadline)) != 1 ||
            ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Reach::noAnswer;
    }
    std::string got;
    while (got.size() < sizeof kAnswer - 1) {
        pollfd p{s.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Reach::noAnswer;
        char buffer[8];
        const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Reach::noAnswer;  // closed unanswered: it is ending
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == kAnswer ? Reach::answered : Reach::noAnswer;
}

fs::path cacheHome() {
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/')
        return x;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    return fs::path(home) / ".cache";
}

}  // namespace

SingleInstance::Claim SingleInstance::claim(const fs::path& folder, const std::string& id,
                                            double patience) {
    const fs::path lockPath = folder / (id + ".lock");
    const fs::path socketPath = folder / (id + ".socket");
    const auto address = socketAddress(socketPath);
    if (!address)
        return Failure{"The path " + socketPath.string() + " is too long for a socket."};

    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(patience * 1000));
    for (;;) {
        Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.fd < 0)
            return Failure{errorText("Cannot open", lockPath)};
        if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
            // Whoever made a socket file that is still here died without removing it.
            if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT)
                return Failure{errorText("Cannot remove the stale", socketPath)};
            Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (listening.fd < 0)
                return Failure{errorText("Cannot make a socket for", socketPath)};
            // Born 0600: no moment in which another user could connect.
            const mode_t before = ::umask(0177);
            const int bound =
                ::bind(listening.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
            ::umask(before);
            if (bound != 0 || ::listen(listening.fd, 16) != 0)
                return Failure{errorText("Cannot listen on", socketPath)};
            return std::unique_ptr<SingleInstance>(
                new SingleInstance(lock.release(), listening.release(), socketPath));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Failure{errorText("Cannot lock", lockPath)};
        ::close(lock.release());

        switch (reachRunning(*address, deadline)) {
            case Reach::answered:
                return Reopened{};
            case Reach::nobody:
            case Reach::noAnswer:
                break;
        }
        if (millisecondsLeft(deadline) == 0)
            return Held{"Another Nivlet is running but does not answer (" + socketPath.string() +
                        "); not starting a second one."};
        ::poll(nullptr, 0, std::min(kRetryMilliseconds, millisecondsLeft(deadline)));
    }
}

SingleInstance::~SingleInstance() {
    // The file first, while the lock still says it is ours to remove.
    ::unlink(socket_.c_str());
    ::close(listen_);
    ::close(lock_);
}

int SingleInstance::takeRequests() {
    int requests = 0;
    for (;;) {
        // The listening socket is non-blocking, so an empty queue ends the loop instead of
        // stalling the caller.
        const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return requests;  // EAGAIN: nothing more waits
        }
        Fd closer(connection);
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel recorded these credentials when the connection was made, so the peer does not
        // get to state them. On continue, |closer| closes the connection.
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid())
            continue;
        // A fresh connection's buffer always has room for the answer; a peer gone
        // already does not need one.
        (void)::send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ++requests;
    }
}

std::optional<fs::path> instanceFolder(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return fs::path(runtime);
    const fs::path fallback = cacheHome() / "nivlet" / "instance";
    std::error_code ec;
    fs::create_directories(fallback.parent_path(), ec);
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = errorText("Cannot make", fallback);
        return std::nullopt;
    }
    // Ours but made with looser modes (an umask, an older copy): tighten it. Never
    // through a link: lstat and the check below see the link itself.
    struct stat st {};
    if (::lstat(fallback.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(fallback.c_str(), 0700);
    if (!isPrivateFolder(fallback)) {
        if (why)
            *why = fallback.string() + " is not a private folder of this user.";
        return std::nullopt;
    }
    return fallback;
}

}  // namespace nivlet
