#include "platform/x11/x_guardian.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

namespace nivlet {

namespace {

// One message: the display name's length (a byte), the name, the 256 keycode bits and
// the 9 button bits, little-endian. One datagram each, so every message is whole.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kButtonBytes = 2;
constexpr std::size_t kMaxName = 255;

std::vector<std::uint8_t> encode(const std::string& display, const XHeldInput& input) {
    std::vector<std::uint8_t> out;
    out.reserve(1 + display.size() + kKeyBytes + kButtonBytes);
    out.push_back(static_cast<std::uint8_t>(display.size()));
    out.insert(out.end(), display.begin(), display.end());
    for (std::size_t byte = 0; byte < kKeyBytes; ++byte) {
        std::uint8_t b = 0;
        for (std::size_t bit = 0; bit < 8; ++bit)
            if (input.keycodes[byte * 8 + bit])
                b = static_cast<std::uint8_t>(b | (1u << bit));
        out.push_back(b);
    }
    const auto buttons = static_cast<std::uint16_t>(input.buttons.to_ulong());
    out.push_back(static_cast<std::uint8_t>(buttons & 0xff));
    out.push_back(static_cast<std::uint8_t>(buttons >> 8));
    return out;
}

bool decode(const std::uint8_t* data, std::size_t size, std::string& display, XHeldInput& input) {
    if (size < 1 || size != 1 + data[0] + kKeyBytes + kButtonBytes)
        return false;
    display.assign(reinterpret_cast<const char*>(data + 1), data[0]);
    const std::uint8_t* keys = data + 1 + data[0];
    input = XHeldInput{};
    for (std::size_t i = 0; i < 256; ++i) input.keycodes[i] = (keys[i / 8] >> (i % 8)) & 1;
    const unsigned buttons = keys[kKeyBytes] | (unsigned(keys[kKeyBytes + 1]) << 8);
    for (std::size_t i = 0; i < input.buttons.size(); ++i) input.buttons[i] = (buttons >> i) & 1;
    return true;
}

void letGo(const std::string& display, const XHeldInput& input) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return;  // the server went first: nothing is held on it any more
    int event = 0, error = 0, major = 0, minor = 0;
    if (XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        XTestGrabControl(dpy, True);
        for (std::size_t b = 1; b < input.buttons.size(); ++b)
            if (input.buttons[b])
                XTestFakeButtonEvent(dpy, static_cast<unsigned>(b), False, CurrentTime);
        for (unsigned code = 8; code < 256; ++code)
            if (input.keycodes[code])
                XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
}

// The guardian's whole life, in the forked child.
[[noreturn]] void guard(int fd, const std::vector<GuardedWay>& others) {
    // The terminal's and the desktop's signals are for the agent; the guardian ends when
    // the agent does.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) std::signal(sig, SIG_IGN);
    ::prctl(PR_SET_NAME, "nivlet-guard", 0, 0, 0);
    // Hold no pipe of the agent's open: whoever reads its output sees the end with it.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int std = 0; std < 3; ++std) ::dup2(null, std);
    }
    if (fd != 3) {
        ::dup2(fd, 3);
        fd = 3;
    }
    ::close_range(4, ~0u, 0);

    std::map<std::string, XHeldInput> held;
    std::uint8_t buffer[1 + kMaxName + kKeyBytes + kButtonBytes + 1];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::string display;
        XHeldInput input;
        if (decode(buffer, static_cast<std::size_t>(n), display, input))
            held[display] = input;
    }
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one in a lambda.
    for (const auto& entry : held) {
        const std::string& display = entry.first;
        const XHeldInput& input = entry.second;
        if (input.empty())
            continue;
        auto way = std::find_if(others.begin(), others.end(), [&](const GuardedWay& w) {
            return w.letGo && display.starts_with(w.prefix);
        });
        if (way != others.end())
            way->letGo(display, input);
        else
            letGo(display, input);
    }
    ::_exit(0);
}

}  // namespace

std::unique_ptr<XGuardian> XGuardian::start(std::vector<GuardedWay> others) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(fds[0]);
        guard(fds[1], others);
    }
    ::close(fds[1]);
    return std::unique_ptr<XGuardian>(new XGuardian(pid, fds[0]));
}

XGuardian::~XGuardian() {
    ::close(fd_);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(kEndWait);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR))
            return;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool XGuardian::held(const std::string& display, const XHeldInput& input) {
    if (display.size() > kMaxName)
        return true;  // a name it could not open again anyway
    const auto message = encode(display, input);
    std::lock_guard lock(lock_);
    for (;;) {
        const ssize_t n = ::send(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return true;
        if (errno == EINTR)
            continue;
        // A full socket: told again with the next batch. A guardian that is gone cannot
        // be helped.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

}  // namespace nivlet
