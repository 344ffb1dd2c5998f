// The one-instance lock and socket, with real files, sockets and threads. Locks taken
// through separate opens conflict within one process just as between two, so threads
// stand in for launches here; the launches of the real program are tested with the GUI.
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace nivlet {
namespace {

namespace fs = std::filesystem;

// Also the stem of the file names: the lock is this id plus ".lock" and the socket this id plus
// ".socket", both in the claimed folder.
constexpr char kId[] = "app.nivlet.Test";

// Gives each test a folder of its own, so a lock or socket of one test cannot meet another's.
// Declare it before the instances that use it: locals go in reverse order, so the instance ends
// while its folder still exists.
struct TempFolder {
    TempFolder() {
        // mkdtemp writes the final name over the X's, so it needs a writable string; path copies
        // the result before that string goes away.
        std::string pattern = (fs::temp_directory_path() / "nivlet-instance-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error_code, remove_all reports a failed removal there instead of throwing a
        // filesystem_error out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Gives null for the other outcomes, Reopened, Held and Failure, so a test can assert on the
// pointer alone. The claim comes by value because it may own the instance; a named claim must be
// moved in.
std::unique_ptr<SingleInstance> takeInstance(SingleInstance::Claim claim) {
    auto* instance = std::get_if<std::unique_ptr<SingleInstance>>(&claim);
    return instance ? std::move(*instance) : nullptr;
}

// Answers requests on |instance| until |stop|; counts them.
struct Server {
    // The thread keeps a reference to the instance and a pointer to this object, so the instance
    // must outlive the Server. It starts in the constructor body, when stop and answered already
    // have their values.
    explicit Server(SingleInstance& instance) {
        thread = std::thread([this, &instance] {
            while (!stop) {
                // The 20 ms limit lets the loop notice stop soon even when no launch ever
                // connects.
                pollfd p{instance.listenFd(), POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    answered += instance.takeRequests();
            }
        });
    }
    ~Server() { finish(); }
    // Stops serving; how many requests were answered.
    int finish() {
        stop = true;
        // Joining before reading answered makes the count final. After the join the thread is no
        // longer joinable, so the destructor can call finish() again after a test already did.
        if (thread.joinable())
            thread.join();
        return answered;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread thread;
};

TEST(SingleInstance, TheFirstListensPrivatelyAndALaterLaunchIsAnsweredAsAReopen) {
    TempFolder folder;
    auto first = takeInstance(SingleInstance::claim(folder.path, kId));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->socketPath(), folder.path / "app.nivlet.Test.socket");
    // lstat looks at the entry itself, so a symbolic link to a socket would not pass as one.
    struct stat st {};
    ASSERT_EQ(::lstat(first->socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // Nothing waits yet: the call returns at once.
    EXPECT_EQ(first->takeRequests(), 0);

    // Has to run before the launches below: claim() blocks this thread until somebody answers, and
    // nobody else calls takeRequests().
    Server server(*first);
    for (int launch = 0; launch < 3; ++launch) {
        const auto claim = SingleInstance::claim(folder.path, kId);
        EXPECT_TRUE(std::holds_alternative<SingleInstance::Reopened>(claim)) << launch;
    }
    // One request per launch, so three launches leave exactly three answers; a launch that asked
    // twice would show here.
    EXPECT_EQ(server.finish(), 3);
}

TEST(SingleInstance, ASocketLeftByACrashIsReplacedAndTheEndOfTheInstanceRemovesIt) {
    TempFolder folder;
    const fs::path path = folder.path / "app.nivlet.Test.socket";
    // A socket file with nobody listening, as a killed instance leaves it.
    {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // bind() creates the file, and closing the descriptor does not remove it. Without a
        // listen() on it, what remains is a socket file that refuses connections.
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    }
    // True when connecting to the path fails. It is used twice: to prove the stale file is really
    // dead, and later to prove that a listener stands behind the same path.
    const auto refused = [&] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        const bool failed =
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(s);
        return failed;
    };
    ASSERT_TRUE(refused()) << "nobody listens on a crashed instance's socket";

    auto instance = takeInstance(SingleInstance::claim(folder.path, kId, 1));
    ASSERT_TRUE(instance);
    // The connect succeeds before anything calls takeRequests(), since the kernel queues
    // connections for a listening socket.
    EXPECT_FALSE(refused()) << "the stale file is replaced by a listening socket";
    {
        // The inner scope ends the serving thread before the instance it refers to is destroyed
        // below.
        Server server(*instance);
        EXPECT_TRUE(std::holds_alternative<SingleInstance::Reopened>(
            SingleInstance::claim(folder.path, kId)));
    }
    instance.reset();
    EXPECT_FALSE(fs::exists(path));
}

TEST(SingleInstance, ALaunchWhileTheInstanceEndsBecomesTheNextInstance) {
    TempFolder folder;
    auto first = takeInstance(SingleInstance::claim(folder.path, kId));
    ASSERT_TRUE(first);
    // The first never answers: the second keeps trying until the first is gone.
    std::atomic<bool> started{false};
    // A placeholder that is not an instance, so the test fails if the thread never stores a
    // result.
    SingleInstance::Claim second = SingleInstance::Failure{"not yet"};
    std::thread launch([&] {
        // Tells only that the thread runs, not that claim() has begun. The claim may meet the
        // first instance still alive or already gone, and must end as the next instance either
        // way.
        started = true;
        second = SingleInstance::claim(folder.path, kId, 30);
    });
    while (!started) std::this_thread::yield();
    first.reset();
    // The thread writes second, so it may be read only after this join.
    launch.join();
    auto next = takeInstance(std::move(second));
    ASSERT_TRUE(next);
    EXPECT_TRUE(fs::exists(next->socketPath()));
}

TEST(SingleInstance, AnInstanceThatNeverAnswersEndsTheWaitWithOneLine) {
    TempFolder folder;
    // The instance lives through the whole test but nobody calls takeRequests(), so a launch can
    // connect and still gets no answer.
    auto first = takeInstance(SingleInstance::claim(folder.path, kId));
    ASSERT_TRUE(first);
    // Held, not a failure: the lock says another copy runs, so no second one may start.
    const auto claim = SingleInstance::claim(folder.path, kId, 0.2);
    const auto* held = std::get_if<SingleInstance::Held>(&claim);
    ASSERT_TRUE(held);
    EXPECT_NE(held->problem.find("does not answer"), std::string::npos) << held->problem;
    // The problem text must fit one line, so a line break anywhere in it fails.
    EXPECT_EQ(held->problem.find('\n'), std::string::npos);
}

TEST(SingleInstance, AFullQueueIsWaitedOnlyUntilTheDeadline) {
    TempFolder folder;
    // A copy that holds the lock and listens, but never accepts: its queue fills.
    const auto lockPath = folder.path / (std::string(kId) + ".lock");
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // LOCK_NB makes the setup fail at once if the lock is already taken, instead of blocking the
    // test.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const auto socketPath = folder.path / (std::string(kId) + ".socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 0), 0);
    std::vector<int> queued;
    // Fills the queue from outside. A non-blocking connect() fails once the queue is full, where a
    // blocking one would wait; the bound of 1000 keeps the loop finite if that never happens.
    for (int i = 0; i < 1000; ++i) {
        const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(c);
            break;
        }
        queued.push_back(c);
    }
    ASSERT_LT(queued.size(), 1000u) << "the queue never filled";

    // Runs on another thread so that a claim stuck in connect() can be noticed. Its own limit is
    // 1, far below the 10 seconds allowed here.
    auto claim =
        std::async(std::launch::async, [&] { return SingleInstance::claim(folder.path, kId, 1); });
    const bool ended = claim.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must not be an ASSERT: leaving the test here would destroy the future, whose destructor
    // waits for the claim that may be stuck.
    EXPECT_TRUE(ended) << "the launch hangs in connect()";
    if (!ended)
        ::shutdown(listening, SHUT_RDWR);  // lets a blocked connect go
    ::close(listening);
    const auto result = claim.get();
    EXPECT_TRUE(std::holds_alternative<SingleInstance::Held>(result));
    for (const int c : queued) ::close(c);
    ::close(lock);
}

TEST(SingleInstance, LaunchesAtTheSameMomentEndWithExactlyOneInstance) {
    TempFolder folder;
    constexpr int kLaunches = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::atomic<int> instances{0};
    std::atomic<int> reopened{0};
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i) {
        launches.emplace_back([&] {
            // A starting gate: the threads count themselves in and spin until the main thread has
            // seen all eight, so the claims overlap as much as possible.
            ++ready;
            while (!go) std::this_thread::yield();
            auto claim = SingleInstance::claim(folder.path, kId, 30);
            if (std::holds_alternative<SingleInstance::Reopened>(claim))
                ++reopened;
            // Counts the winner as well and must come before its serving loop. Otherwise the count
            // would stop at 7 of 8 and the winner would wait for itself.
            ++finished;
            if (auto instance = takeInstance(std::move(claim))) {
                // The winner keeps its instance until all launches have a result. Ending sooner
                // would let a launch that is still trying become a second instance, and the count
                // would be 2.
                ++instances;
                // Serves the others until every launch has its answer.
                while (finished < kLaunches) {
                    pollfd p{instance->listenFd(), POLLIN, 0};
                    if (::poll(&p, 1, 20) > 0)
                        instance->takeRequests();
                }
            }
        });
    }
    while (ready < kLaunches) std::this_thread::yield();
    go = true;
    for (auto& t : launches) t.join();
    EXPECT_EQ(instances, 1);
    EXPECT_EQ(reopened, kLaunches - 1);
}

TEST(SingleInstance, TheFolderIsTheRuntimeDirOnlyWhenItIsPrivateElseInTheUsersOwnCache) {
    TempFolder runtime;
    TempFolder home;
    const auto savedHome = std::getenv("HOME") ? std::string(std::getenv("HOME")) : "";
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    // Never a shared folder another user could have made first.
    const fs::path fallback = home.path / ".cache" / "nivlet" / "instance";
    // The mode is put on the runtime folder in each row, even where the variable names something
    // else. Only an absolute, existing path whose folder has no bits for group or others is used;
    // 0755 fails on its 055 part.
    const struct {
        const char* name;
        std::optional<std::string> value;
        mode_t mode;
        bool runtimeIsUsed;
    } kCases[] = {
        {"private", runtime.path.string(), 0700, true},
        {"others may enter", runtime.path.string(), 0755, false},
        {"group may write", runtime.path.string(), 0770, false},
        {"relative", "relative/dir", 0700, false},
        {"unset", std::nullopt, 0700, false},
        {"missing", (runtime.path / "gone").string(), 0700, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(runtime.path.c_str(), c.mode), 0);
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::string why;
        const auto folder = instanceFolder(&why);
        ASSERT_TRUE(folder) << why;
        EXPECT_EQ(*folder, c.runtimeIsUsed ? runtime.path : fallback);
        // A predictable name in the shared temporary folder must not be the answer in any row.
        EXPECT_NE(*folder, fs::path("/tmp/nivlet-" + std::to_string(::geteuid())));
        if (!c.runtimeIsUsed) {
            struct stat st {};
            ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    // A fallback left with loose modes is tightened; a link in its place is refused.
    ASSERT_EQ(::chmod(fallback.c_str(), 0755), 0);
    std::string why;
    EXPECT_EQ(instanceFolder(&why), fallback) << why;
    // The folder has to give up its name before a link can take it; fs::remove deletes a directory
    // only when it is empty.
    fs::remove(fallback);
    fs::create_directories(home.path / "elsewhere");
    // The target is an ordinary folder under the same home, so the refusal below comes from the
    // link itself.
    fs::create_directory_symlink(home.path / "elsewhere", fallback);
    EXPECT_EQ(instanceFolder(&why), std::nullopt);
    EXPECT_NE(why.find("not a private folder"), std::string::npos) << why;
    // XDG_CACHE_HOME names the cache when it is absolute.
    ::setenv("XDG_CACHE_HOME", (home.path / "xdg-cache").c_str(), 1);
    // The refused link still sits at the default place, so a result here shows that the cache
    // variable was really followed.
    EXPECT_EQ(instanceFolder(&why), home.path / "xdg-cache" / "nivlet" / "instance") << why;
    ::unsetenv("XDG_CACHE_HOME");
    ::chmod(runtime.path.c_str(), 0700);
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace nivlet
