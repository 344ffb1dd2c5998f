#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivlet::vm {

using namespace std::chrono_literals;

// The /dev/hidrawN node of one HID device: every input report as the device sent it,
// including the ones evdev hides because nothing changed. Every wait is bounded.
class HidrawNode {
  public:
    // The node of the HID device named |name|; devices appear asynchronously, so this waits.
    static std::optional<HidrawNode> openNamed(const std::string& name,
                                               std::chrono::milliseconds wait = 5s);
    HidrawNode(HidrawNode&& other) noexcept;
    HidrawNode& operator=(HidrawNode&& other) noexcept;
    ~HidrawNode();

    // The kernel driver bound to the device ("hid-generic"), empty when none.
    std::string driver() const;
    // Every report until the device stays quiet for |quiet|.
    std::vector<std::vector<std::uint8_t>> drain(std::chrono::milliseconds quiet = 300ms);
    // Asks the device for a report (HIDIOCGFEATURE / HIDIOCGINPUT); the answer, or the
    // negative errno when the device did not answer.
    struct Answer {
        int result = 0;  // bytes, or -errno
        std::vector<std::uint8_t> data;
    };
    Answer getFeature(std::uint8_t reportNumber, std::size_t size);
    Answer getInput(std::uint8_t reportNumber, std::size_t size);

  private:
    HidrawNode(int fd, std::string sysPath) : fd_(fd), sysPath_(std::move(sysPath)) {}
    int fd_ = -1;
    std::string sysPath_;
};

}  // namespace nivlet::vm
