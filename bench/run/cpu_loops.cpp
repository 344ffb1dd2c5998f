/*
 * Puts a price on waking up: a thread does nothing but wait for paced deadlines, and its CPU time
 * is divided by the wall time it took. loopCpuPercent() does the measuring for both callers, which
 * differ only in how they wait.
 */
#include "run/cpu_loops.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace nivlet::bench {

std::optional<double> loopCpuPercent(int rate, double seconds,
                                     const std::function<void(const Pacer&, int)>& wait) {
    std::optional<double> out;
    std::thread t([&] {
        timespec c0{}, c1{};
        // This clock counts the calling thread alone, so both readings must be taken inside the
        // new thread.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        auto t0 = monotonicNs();
        const int count = static_cast<int>(rate * seconds);
        Pacer pacer(rate, count);
        for (int i = 0; i < count; ++i) wait(pacer, i);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        auto t1 = monotonicNs();
        const double used = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e9 +
                            static_cast<double>(c1.tv_nsec - c0.tv_nsec);
        // 5 ms of CPU time over 1 s of wall time gives 0.5.
        out = 100.0 * used / static_cast<double>(t1 - t0);
    });
    t.join();
    return out;
}

std::optional<double> sleepLoopCpuPercent(int rate, double seconds) {
    return loopCpuPercent(rate, seconds, [](const Pacer& p, int i) { p.waitFor(i); });
}

std::optional<double> socketLoopCpuPercent(int rate, double seconds) {
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    epoll_event e{};
    e.events = EPOLLIN;
    std::optional<double> out;
    if (ep >= 0 && sock >= 0 && bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        epoll_ctl(ep, EPOLL_CTL_ADD, sock, &e) == 0) {
        out = loopCpuPercent(rate, seconds, [ep](const Pacer& p, int i) {
            epoll_event events[4];
            // An event or an interrupted wait goes round again with the time left worked out
            // afresh, so the deadline does not drift.
            for (;;) {
                const std::int64_t left = p.dueNs(i) - monotonicNs();
                if (left <= 0)
                    return;
                // The timeout has nanoseconds: at 240 a second the gap is about 4.17 ms, which
                // whole milliseconds could not express.
                const timespec ts{static_cast<time_t>(left / 1'000'000'000),
                                  static_cast<long>(left % 1'000'000'000)};
                if (epoll_pwait2(ep, events, 4, &ts, nullptr) == 0)
                    return;
            }
        });
    }
    if (sock >= 0)
        close(sock);
    if (ep >= 0)
        close(ep);
    return out;
}

}  // namespace nivlet::bench
