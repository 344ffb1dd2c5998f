/*
 * Starts a helper process per transfer and talks to it over pipes: the job goes out as JSON, and a
 * body and an outcome come back. A fetch collects the body in memory, while a download hands the
 * helper the temporary file itself, so those bytes never pass through this process. Both go
 * through runHelper, which blocks the worker until the helper is reaped. The helper's pid is
 * shared with the destructor and changes only under the job thread's lock.
 */
#include "platform/curl/child_http_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/write_all.h"

extern char** environ;

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// Owns both ends of a pipe. An end is set to -1 once closed, so runHelper can close one early and
// the destructor will not close that number again.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these ends out of any other program started meanwhile; the copies
        // that dup2 makes for the helper do not carry the flag.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // pipe2 gives both ends or neither, so looking at one is enough.
    bool ok() const { return read >= 0; }
    void closeRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

// Everything |fd| gives until its end, at most |max| bytes; false past that or on error.
bool readAll(int fd, std::string& into, std::size_t max) {
    std::array<char, 16384> buffer;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Checked before appending, so |into| never grows past |max|: with 4000 bytes held and a
        // limit of 4096, a read of 96 is kept and one of 97 is refused whole.
        if (into.size() + static_cast<std::size_t>(n) > max)
            return false;
        into.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

ChildHttpClient::ChildHttpClient(Options options)
    : options_(std::move(options)), jobs_([] {
          // A helper that ends before it has read its request must not end this process:
          // the write then fails instead.
          sigset_t pipe;
          sigemptyset(&pipe);
          sigaddset(&pipe, SIGPIPE);
          // With the signal blocked, writing to a pipe that has no reader fails with EPIPE, and
          // runHelper sees that as a job that was not sent.
          pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      }) {}

ChildHttpClient::~ChildHttpClient() {
    // Its pipes then end, which is what the worker waits on.
    jobs_.stop([this] {
        // Zero means no helper is in flight, and kill with pid 0 would signal this whole process
        // group.
        if (helper_ > 0)
            ::kill(helper_, SIGKILL);
    });
}

std::optional<FetchOutcome> ChildHttpClient::runHelper(const HttpRequest& request, int bodyFd,
                                                       std::string* body) {
    Pipe job, out, outcome;
    // The body pipe matters only when no descriptor was given for the body.
    if (!job.ok() || !outcome.ok() || (bodyFd < 0 && !out.ok()))
        return std::nullopt;
    // The helper's own ends become 0, 1 and 3; nothing else of ours goes with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, job.read, 0);
    posix_spawn_file_actions_adddup2(&actions, bodyFd >= 0 ? bodyFd : out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, outcome.write, kFetchOutcomeFd);
    // Closes 4 and up. Descriptor 2 is left as it is, so the helper shares this process's standard
    // error.
    posix_spawn_file_actions_addclosefrom_np(&actions, kFetchOutcomeFd + 1);
    const std::string program = options_.program.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()),
                            const_cast<char*>(kFetchHelperArgument), nullptr};
    // Whatever mask the worker has, the helper starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = -1;
    // The stopping check, the start and the noting of the pid are one locked step, so the
    // destructor cannot miss a helper started just before it. When stopping, rc stays -1 and
    // nothing is started.
    jobs_.locked([&](bool stopping) {
        if (!stopping)
            rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (rc == 0)
            helper_ = pid;
    });
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    // The helper must be the sole holder of its ends: the reads below end only when the last write
    // end closes, and a write to a dead helper fails only when no read end is left.
    job.closeRead();
    out.closeWrite();
    outcome.closeWrite();

    // The helper applies the same limit itself; this one bounds what is kept in memory here. A
    // maxBytes of 0 means the default.
    const std::size_t max =
        (request.maxBytes ? request.maxBytes : options_.transfer.defaultMaxBytes);
    const bool sent = writeAll(job.write, encodeFetchJob({request, options_.transfer}));
    // The helper reads its job until end of file, so it would wait for more if this end stayed
    // open.
    job.closeWrite();
    bool bodyWhole = true;
    // The body is drained before the outcome, because the helper writes the outcome last and would
    // block on a full body pipe. The outcome is short, {"status":200} being 14 bytes, so it waits
    // in its own pipe.
    if (sent && body)
        bodyWhole = readAll(out.read, *body, max);
    std::string said;
    const bool saidWhole = sent && bodyWhole && readAll(outcome.read, said, 4096);
    // Forgotten before it is reaped, so that its number cannot be another's when the
    // destructor kills.
    jobs_.locked([this](bool) { helper_ = 0; });
    // Our read end of the body pipe is still open, so a helper in the middle of writing could
    // block for good and waitpid would never return.
    if (!saidWhole)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Looked at before the exit status, since such a helper has just been killed and would
    // otherwise count as having given no answer.
    if (!bodyWhole)
        return FetchOutcome{HttpFailure::tooLarge};
    if (!saidWhole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return decodeFetchOutcome(said);
}

void ChildHttpClient::get(HttpRequest request,
                          std::function<void(std::optional<HttpResponse>)> done) {
    fetch(std::move(request),
          [done = std::move(done)](HttpOutcome outcome) { done(std::move(outcome.response)); });
}

void ChildHttpClient::fetch(HttpRequest request, std::function<void(HttpOutcome)> done) {
    jobs_.post([this, request = std::move(request), done = std::move(done)] {
        std::string body;
        const auto outcome = runHelper(request, -1, &body);
        // A helper killed by the destructor looks like a failed one; this keeps that from being
        // reported.
        if (jobs_.stopping())
            return;
        if (outcome && std::holds_alternative<long>(*outcome)) {
            done(HttpOutcome{HttpResponse{std::get<long>(*outcome), std::move(body)},
                             HttpFailure::other});
        } else {
            done(HttpOutcome{std::nullopt,
                             outcome ? std::get<HttpFailure>(*outcome) : HttpFailure::other});
        }
    });
}

void ChildHttpClient::download(HttpRequest request, fs::path folder,
                               std::function<void(std::optional<HttpDownload>)> done) {
    jobs_.post(
        [this, request = std::move(request), folder = std::move(folder), done = std::move(done)] {
            downloadIntoTemporaryFile(
                folder,
                [&](int fd) -> std::optional<long> {
                    // The reason for a failure is dropped here, as a download's completion has no
                    // place for it.
                    const auto outcome = runHelper(request, fd, nullptr);
                    if (outcome && std::holds_alternative<long>(*outcome))
                        return std::get<long>(*outcome);
                    return std::nullopt;
                },
                [this] { return jobs_.stopping(); }, done);
        });
}

}  // namespace nivlet
