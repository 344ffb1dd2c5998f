#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace nivlet {

// The one running copy of the application for this user, and the way a second launch
// reaches it.
//
// The first launch holds an exclusive lock on <folder>/<id>.lock for its whole life and
// listens on the stream socket <folder>/<id>.socket (mode 0600). The kernel drops the
// lock when the holder dies, crash included, so a socket file found while holding the
// lock is stale and is replaced. A later launch fails to take the lock and connects: the
// running copy answers "ok" and treats the connection as a re-open request. Launches at
// the same moment race only for the lock, so exactly one of them becomes the instance.
class SingleInstance {
  public:
    // Another copy runs and has taken the re-open request.
    struct Reopened {
        friend bool operator==(const Reopened&, const Reopened&) = default;
    };
    // Another copy holds the lock but did not answer in time (it is slow, stuck, or
    // ending): this launch must not become a second instance. One line saying so.
    struct Held {
        std::string problem;
        friend bool operator==(const Held&, const Held&) = default;
    };
    // Neither the instance nor reaching one, and no sign of another copy: one line why.
    struct Failure {
        std::string problem;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    using Claim = std::variant<std::unique_ptr<SingleInstance>, Reopened, Held, Failure>;

    // Becomes the instance in |folder|, or hands the running one a re-open request. While
    // another copy holds the lock but does not answer yet (it is starting, or ending, or
    // its queue is full), tries again for at most |patience| seconds in all: no step
    // blocks past that.
    static Claim claim(const std::filesystem::path& folder, const std::string& id,
                       double patience = 5);

    // Closes the socket and removes its file; the lock goes with the process's hold on it.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Readable when a re-open request waits; never blocks the caller.
    int listenFd() const { return listen_; }
    // Answers every waiting connection from this user, and returns how many there were.
    // Connections from other users are closed unanswered.
    int takeRequests();

    const std::filesystem::path& socketPath() const { return socket_; }

  private:
    SingleInstance(int lock, int listen, std::filesystem::path socket)
        : lock_(lock), listen_(listen), socket_(std::move(socket)) {}

    int lock_;
    int listen_;
    std::filesystem::path socket_;
};

// Where the instance's files go: $XDG_RUNTIME_DIR when it is an absolute path to a folder
// of this user that nobody else may enter, else <cache>/nivlet/instance in the user's
// own cache ($XDG_CACHE_HOME, or ~/.cache), made 0700 and checked the same way (a shared
// folder such as /tmp would let another user take the name first). Absent, with |why|
// set, when neither will do.
std::optional<std::filesystem::path> instanceFolder(std::string* why);

}  // namespace nivlet
