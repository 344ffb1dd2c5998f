#pragma once

#include <linux/input.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivlet::vm {

using namespace std::chrono_literals;

// One evdev event without its time stamp.
struct InputEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

std::string describe(const InputEvent& e);
std::string describe(const std::vector<InputEvent>& events);

// The /dev/input/eventN node of one input device, read without udev. Every wait is bounded.
class EvdevNode {
  public:
    // The node at |path| (e.g. /dev/input/event3).
    static std::optional<EvdevNode> openPath(const std::string& path);
    // The node of the device named |name|; devices appear asynchronously, so this waits.
    static std::optional<EvdevNode> openNamed(const std::string& name,
                                              std::chrono::milliseconds wait = 5s);
    // The node under the sysfs device folder |sysDevice| (e.g. /sys/devices/virtual/input/input3).
    static std::optional<EvdevNode> openUnder(const std::string& sysDevice,
                                              std::chrono::milliseconds wait = 5s);

    EvdevNode(EvdevNode&& other) noexcept;
    EvdevNode& operator=(EvdevNode&& other) noexcept;
    ~EvdevNode();

    const std::string& path() const { return path_; }

    // The next event, or nothing when none comes within |wait|.
    std::optional<InputEvent> next(std::chrono::milliseconds wait = 2s);
    // Every event until the device stays quiet for |quiet| (at most |limit| in all).
    std::vector<InputEvent> drain(std::chrono::milliseconds quiet = 300ms,
                                  std::chrono::milliseconds limit = 10s);
    // Events up to and including the first that matches, or everything read until |wait|
    // ran out when none matched.
    std::vector<InputEvent> until(const InputEvent& wanted, std::chrono::milliseconds wait = 3s);

    bool hasEvent(int type) const;
    bool hasCode(int type, int code) const;
    std::optional<input_absinfo> absInfo(int code) const;
    // Key and button codes the kernel holds down on this device right now.
    std::vector<int> keysDown() const;
    // The device's identity (bus, vendor, product, version).
    input_id id() const;
    std::string name() const;

  private:
    EvdevNode(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

// Events of one type only, SYN_REPORTs dropped unless |type| is EV_SYN.
std::vector<InputEvent> only(const std::vector<InputEvent>& events, int type);

}  // namespace nivlet::vm
