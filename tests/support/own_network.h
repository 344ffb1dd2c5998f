#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace nivlet {

// Moves this process (and every child it starts from now on) into a network namespace
// of its own with its loopback up, so that fixed ports such as the agent's are free and
// nothing reaches another test. Needs root; false when that fails.
inline bool enterOwnNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    up = up && ::ioctl(s, SIOCSIFFLAGS, &req) == 0;
    ::close(s);
    return up;
}

}  // namespace nivlet
