#include "base/asio_work_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nivlet {

namespace {

// The best nice value we aim for; enough to win against ordinary desktop work.
constexpr int kWantedNice = -10;

// Raises the calling thread's priority where RLIMIT_NICE lets an unprivileged process do
// so; we never rely on privilege, and real-time scheduling is left to the system.
void raisePriorityIfAllowed() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0)
        return;
    // RLIMIT_NICE n allows nice values down to 20 − n.
    const long allowed =
        limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<long>(limit.rlim_cur);
    const pid_t tid = ::gettid();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0)
        return;
    const int target = static_cast<int>(std::max<long>(allowed, kWantedNice));
    if (target < current)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target);
}

}  // namespace

AsioWorkQueue::AsioWorkQueue(std::string name) : loop_(AsioLoop::create()) {
    name.resize(std::min<std::size_t>(name.size(), 15));
    thread_ = std::thread([loop = loop_, name = std::move(name)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        raisePriorityIfAllowed();
        loop->run();
    });
}

AsioWorkQueue::~AsioWorkQueue() {
    if (isCurrent()) {
        std::fputs("AsioWorkQueue destroyed on its own thread\n", stderr);
        std::abort();
    }
    loop_->stop();
    thread_.join();
    loop_->close();
}

void AsioWorkQueue::post(Task task) {
    loop_->post(std::move(task));
}

double AsioWorkQueue::now() const {
    return AsioLoop::now();
}

std::unique_ptr<Timer> AsioWorkQueue::makeTimer(Task handler) {
    return loop_->makeTimer(std::move(handler));
}

std::unique_ptr<FdWatch> AsioWorkQueue::watchReadable(int fd, Task onReadable) {
    return loop_->watchReadable(fd, std::move(onReadable));
}

bool AsioWorkQueue::isCurrent() const {
    return loop_->isRunningHere();
}

}  // namespace nivlet
