#include "base/thread_setup.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

void setUpQueueThread(const std::string& name) {
    const std::string kept = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), kept.c_str());
    raisePriorityIfAllowed();
}

}  // namespace nivlet
