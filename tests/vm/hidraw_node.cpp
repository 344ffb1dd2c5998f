/*
 * Finds a HID device in sysfs by its name, opens its raw node, and then reads reports from it or
 * asks for them by ioctl. The object owns the descriptor and remembers the sysfs path, which is
 * what the driver lookup follows. The descriptor is non-blocking, and the draining loop depends on
 * that: it reads until nothing is waiting and only then polls with a time limit.
 */
#include "hidraw_node.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace nivlet::vm {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool hasUeventLine(const fs::path& uevent, const std::string& line) {
    std::ifstream in(uevent);
    std::string got;
    while (std::getline(in, got)) {
        if (got == line)
            return true;
    }
    return false;
}

}  // namespace

std::optional<HidrawNode> HidrawNode::openNamed(const std::string& name,
                                                std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", ec)) {
            // The whole line must match, so looking for "Nivlet Gamepad" does not pick up a device
            // whose name merely starts that way.
            if (!hasUeventLine(entry.path() / "device" / "uevent", "HID_NAME=" + name))
                continue;
            const std::string dev = "/dev/" + entry.path().filename().string();
            const int fd = ::open(dev.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            // A node that is listed but cannot be opened yet is passed over and tried again on the
            // next scan.
            if (fd >= 0)
                return HidrawNode(fd, entry.path().string());
        }
        // Checked after the scan, so even a zero wait looks once.
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

HidrawNode::HidrawNode(HidrawNode&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), sysPath_(std::move(other.sysPath_)) {}

HidrawNode& HidrawNode::operator=(HidrawNode&& other) noexcept {
    // Swapping hands the old descriptor to other, whose destructor closes it.
    std::swap(fd_, other.fd_);
    std::swap(sysPath_, other.sysPath_);
    return *this;
}

HidrawNode::~HidrawNode() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string HidrawNode::driver() const {
    std::error_code ec;
    const fs::path target = fs::read_symlink(fs::path(sysPath_) / "device" / "driver", ec);
    return ec ? std::string() : target.filename().string();
}

std::vector<std::vector<std::uint8_t>> HidrawNode::drain(std::chrono::milliseconds quiet) {
    std::vector<std::vector<std::uint8_t>> reports;
    const auto limit = Clock::now() + 10s;
    while (Clock::now() < limit) {
        // One read of hidraw returns one report, so the buffer is cut to that report's length and
        // reports are never joined.
        std::vector<std::uint8_t> buf(4096);
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n > 0) {
            buf.resize(std::size_t(n));
            reports.push_back(std::move(buf));
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(quiet.count())) <= 0)
            break;
    }
    return reports;
}

namespace {

HidrawNode::Answer ask(int fd, unsigned long request, std::uint8_t reportNumber, std::size_t size) {
    HidrawNode::Answer answer;
    // The filler makes bytes the kernel did not write stand out from real zeros. size must be at
    // least 1, since the first byte carries the report number.
    answer.data.assign(size, 0xEE);
    answer.data[0] = reportNumber;
    const int r = ::ioctl(fd, request, answer.data.data());
    answer.result = r < 0 ? -errno : r;
    answer.data.resize(r < 0 ? 0 : std::size_t(r));
    return answer;
}

}  // namespace

HidrawNode::Answer HidrawNode::getFeature(std::uint8_t reportNumber, std::size_t size) {
    return ask(fd_, HIDIOCGFEATURE(size), reportNumber, size);
}

HidrawNode::Answer HidrawNode::getInput(std::uint8_t reportNumber, std::size_t size) {
    return ask(fd_, HIDIOCGINPUT(size), reportNumber, size);
}

}  // namespace nivlet::vm
