#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "base/bytes.h"
#include "input/hid_device.h"
#include "link/frame.h"

namespace nivlet {

enum class GamepadButton : std::uint16_t {
    a = 0, b, x, y, l1, r1, select, start, guide, l3, r3, up, down, left, right, l2, r2,
};

// The virtual gamepad: controller state, the 11-byte report, and a background channel
// that hands changed reports to the device in order. Lives on the receiver's queue.
class VirtualPad {
public:
    explicit VirtualPad(HidDeviceFactory factory);
    ~VirtualPad();

    void press(GamepadButton button, bool down);
    void setSticks(const Sticks& sticks);
    // Sends the report if it differs from the last one sent; creates the device lazily.
    void send();
    // Everything up and centred, then send.
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
