// The end-to-end floor: receive a sealed datagram, open it, post one XTest motion and
// flush. No frame loop, no easing, no receiver: what any agent must at least spend.
//
//   bench_direct_path SECONDS     (DISPLAY names the X server; the key, 64 hex digits,
//                                  comes as the first line of standard input)
// Prints "PORT <n>" once listening on 127.0.0.1, then runs until SIGTERM or SECONDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "harness/datagrams.h"
#include "harness/motion.h"

namespace {

volatile std::sig_atomic_t stopping = 0;
void onSignal(int) {
    stopping = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nivlet::bench;
    double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (seconds <= 0 || seconds > 600)
        seconds = 60;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    if (sodium_init() < 0)
        return 1;

    std::string line;
    std::getline(std::cin, line);
    auto key = keyFromHex(line);
    if (!key) {
        std::fprintf(stderr, "bench_direct_path: the key must be 64 hex digits on stdin\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_direct_path: no X display\n");
        return 1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::fprintf(stderr, "bench_direct_path: no socket\n");
        return 1;
    }
    std::printf("PORT %u\n", ntohs(a.sin_port));
    std::fflush(stdout);

    std::optional<std::int32_t> lastX, lastY;
    unsigned char buf[2048];
    auto until = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (!stopping && monotonicNs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            auto plain = openEnvelope(*key, buf, static_cast<std::size_t>(n));
            // Header (7) and one pointer section (2 + 16), as the bench's sender makes them.
            if (!plain || plain->size() < 25 || (*plain)[7] != 1)
                continue;
            auto x = static_cast<std::int32_t>(getU32(plain->data() + 9));
            auto y = static_cast<std::int32_t>(getU32(plain->data() + 13));
            if (lastX) {
                int dx = static_cast<int>((static_cast<std::int64_t>(x) - *lastX) / 4);
                int dy = static_cast<int>((static_cast<std::int64_t>(y) - *lastY) / 4);
                if (dx != 0 || dy != 0) {
                    XTestFakeRelativeMotionEvent(dpy, dx, dy, 0);
                    XFlush(dpy);
                }
            }
            lastX = x;
            lastY = y;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
