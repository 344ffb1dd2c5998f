#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace nivlet {

// How many times |path| was opened while |run| ran (inotify's IN_OPEN), or -1 when it
// cannot be watched.
inline int opensDuring(const std::filesystem::path& path, const std::function<void()>& run) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) {
        ::close(fd);
        return -1;
    }
    run();
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (e->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(fd);
    return opens;
}

}  // namespace nivlet
