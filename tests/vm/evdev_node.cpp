/*
 * Reads input devices straight from their /dev/input nodes, so tests can see what reaches the
 * kernel. The open functions locate a node through sysfs, or take its path, and return an object
 * that owns the descriptor. Events come out through a non-blocking read with a deadline, on which
 * the collecting methods are built. The remaining queries ask the kernel by ioctl what the device
 * can do or which keys it holds now.
 */
#include "evdev_node.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

namespace nivlet::vm {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string describe(const InputEvent& e) {
    return "{" + std::to_string(e.type) + ", " + std::to_string(e.code) + ", " +
           std::to_string(e.value) + "}";
}

std::string describe(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events) out += describe(e) + " ";
    return out;
}

std::vector<InputEvent> only(const std::vector<InputEvent>& events, int type) {
    std::vector<InputEvent> out;
    for (const InputEvent& e : events) {
        if (e.type == type)
            out.push_back(e);
    }
    return out;
}

namespace {

// getline drops the newline that ends a sysfs attribute, so the result compares equal to a plain
// name. An unreadable file gives an empty string.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The eventN node of a sysfs input device, once the kernel has made it.
std::optional<std::string> eventNodeUnder(const fs::path& device) {
    // With |ec| a folder that does not exist yet yields an empty range instead of an exception,
    // and waitFor() simply tries again.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(device, ec)) {
        const std::string leaf = entry.path().filename().string();
        if (leaf.rfind("event", 0) == 0)
            return "/dev/input/" + leaf;
    }
    return std::nullopt;
}

std::optional<EvdevNode> waitFor(const std::function<std::optional<std::string>()>& find,
                                 std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // Tries at least once, even with a zero wait. A path that is found but cannot be opened
        // yet counts as not there, since sysfs may list the device before its node is ready.
        if (auto path = find()) {
            if (auto node = EvdevNode::openPath(*path))
                return node;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

constexpr int kBitsPerLong = 8 * sizeof(unsigned long);

template <std::size_t N>
bool testBit(const std::array<unsigned long, N>& bits, int bit) {
    // Codes outside the array read as not set. With 64-bit longs, BTN_LEFT (272) is bit 16 of word
    // 4, as 272 = 4 * 64 + 16.
    return bit >= 0 && bit < int(N) * kBitsPerLong &&
           ((bits[std::size_t(bit / kBitsPerLong)] >> (bit % kBitsPerLong)) & 1UL) != 0;
}

using KeyBits = std::array<unsigned long, (KEY_MAX + kBitsPerLong) / kBitsPerLong>;

}  // namespace

std::optional<EvdevNode> EvdevNode::openPath(const std::string& path) {
    // O_NONBLOCK is what lets next() keep its deadline; a blocking read would wait for an event
    // without limit.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return EvdevNode(fd, path);
}

std::optional<EvdevNode> EvdevNode::openNamed(const std::string& name,
                                              std::chrono::milliseconds wait) {
    return waitFor(
        [&]() -> std::optional<std::string> {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator("/sys/class/input", ec)) {
                const std::string leaf = entry.path().filename().string();
                if (leaf.rfind("event", 0) != 0)
                    continue;
                // The first match wins, in whatever order the directory is listed, so the name
                // should be unique.
                if (firstLine(entry.path() / "device" / "name") == name) {
                    return "/dev/input/" + leaf;
                }
            }
            return std::nullopt;
        },
        wait);
}

std::optional<EvdevNode> EvdevNode::openUnder(const std::string& sysDevice,
                                              std::chrono::milliseconds wait) {
    return waitFor([&] { return eventNodeUnder(sysDevice); }, wait);
}

// The source is left with -1, so its destructor does not close the descriptor that has moved here.
EvdevNode::EvdevNode(EvdevNode&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// Swapping hands the old descriptor to |other|, whose destructor closes it later.
EvdevNode& EvdevNode::operator=(EvdevNode&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

EvdevNode::~EvdevNode() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<InputEvent> EvdevNode::next(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        input_event raw{};
        // Read comes before the deadline check, so an event already queued is returned even when
        // |wait| is zero.
        const ssize_t n = ::read(fd_, &raw, sizeof raw);
        if (n == ssize_t(sizeof raw))
            return InputEvent{raw.type, raw.code, raw.value};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // The remaining time was rounded down to whole milliseconds, so one is added: with 1.9 ms
        // left, poll gets 2 and does not wake early.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, int(left.count()) + 1);
    }
}

std::vector<InputEvent> EvdevNode::drain(std::chrono::milliseconds quiet,
                                         std::chrono::milliseconds limit) {
    std::vector<InputEvent> out;
    const auto deadline = Clock::now() + limit;
    // The limit is checked only between events, so the call can run over it by up to one |quiet|
    // period.
    while (Clock::now() < deadline) {
        auto e = next(quiet);
        if (!e)
            break;
        out.push_back(*e);
    }
    return out;
}

std::vector<InputEvent> EvdevNode::until(const InputEvent& wanted, std::chrono::milliseconds wait) {
    std::vector<InputEvent> out;
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return out;
        auto e = next(left);
        if (!e)
            return out;
        out.push_back(*e);
        if (*e == wanted)
            return out;
    }
}

bool EvdevNode::hasEvent(int type) const {
    std::array<unsigned long, (EV_MAX + kBitsPerLong) / kBitsPerLong> bits{};
    // Event type 0 asks for the set of supported types; hasCode() passes a real type to get that
    // type's codes.
    if (::ioctl(fd_, EVIOCGBIT(0, sizeof bits), bits.data()) < 0)
        return false;
    return testBit(bits, type);
}

bool EvdevNode::hasCode(int type, int code) const {
    KeyBits bits{};  // KEY_MAX is the largest of the code spaces
    if (::ioctl(fd_, EVIOCGBIT(type, sizeof bits), bits.data()) < 0)
        return false;
    return testBit(bits, code);
}

std::optional<input_absinfo> EvdevNode::absInfo(int code) const {
    input_absinfo info{};
    if (::ioctl(fd_, EVIOCGABS(code), &info) < 0)
        return std::nullopt;
    return info;
}

// Reports the current state, including keys pressed before the node was opened, in ascending
// order; a failed ioctl looks like no keys. The kernel also drops this reader's queued EV_KEY
// events when answering, so drain first if they matter.
std::vector<int> EvdevNode::keysDown() const {
    KeyBits bits{};
    std::vector<int> down;
    if (::ioctl(fd_, EVIOCGKEY(sizeof bits), bits.data()) < 0)
        return down;
    for (int code = 0; code <= KEY_MAX; ++code) {
        if (testBit(bits, code))
            down.push_back(code);
    }
    return down;
}

input_id EvdevNode::id() const {
    // Zeroed first, so a failed ioctl returns an identity of all zeros.
    input_id out{};
    ::ioctl(fd_, EVIOCGID, &out);
    return out;
}

std::string EvdevNode::name() const {
    // One byte less than the buffer is offered to the kernel, so the zeroed last byte always ends
    // the string.
    std::array<char, 256> buf{};
    if (::ioctl(fd_, EVIOCGNAME(buf.size() - 1), buf.data()) < 0)
        return {};
    return buf.data();
}

}  // namespace nivlet::vm
