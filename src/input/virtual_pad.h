#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "base/bytes.h"
#include "base/work_queue.h"
#include "input/hid_device.h"
#include "input/sticks.h"

namespace nivlet {

// The gamepad's buttons; the raw value is what the remote sends.
enum class GamepadButton : std::uint16_t {
    a = 0,
    b,
    x,
    y,
    l1,
    r1,
    select,
    start,
    guide,
    l3,
    r3,
    up,
    down,
    left,
    right,
    l2,
    r2,
};

// The button with raw value |raw|; absent above 16.
std::optional<GamepadButton> gamepadButton(std::uint16_t raw);
// The button's bit in the report, absent for the four d-pad directions.
std::optional<int> reportBit(GamepadButton button);
// True for up, down, left and right.
bool isDpad(GamepadButton button);

// 0 (up) to 7 clockwise, 8 when centred; opposite directions cancel out.
std::uint8_t hatValue(const std::set<GamepadButton>& dpad);

// Buttons (2 bytes), hat (1), then left X, left Y, right X, right Y (2 each), all
// little-endian, no report id.
using GamepadReport = std::array<std::uint8_t, 11>;
GamepadReport gamepadReport(std::uint16_t buttons, const std::set<GamepadButton>& dpad,
                            const Sticks& sticks);

// The 74-byte report descriptor: 16 buttons, a hat, and X, Y, Z, Rz in ±32767.
const Bytes& gamepadDescriptor();
// Name "Nivlet Gamepad", manufacturer "Nivlet", ids 0, version 1, "<app id>.gamepad".
HidDeviceProperties gamepadProperties();

// The device's delegate: set-report data is accepted and ignored; a get-report is
// answered with zero bytes, as many as a report holds and the host takes.
class GamepadRequests final : public HidRequests {
  public:
    Bytes getReport(HidReportType type, std::uint8_t reportId, std::size_t maxSize) override;
    bool setReport(HidReportType type, std::uint8_t reportId, ByteView data) override;
};

// The virtual gamepad: controller state, the report, and the device made on the first
// changed report. Reports travel in order through a FIFO channel to one delivery thread.
// Lives on the receiver's queue (checked in debug builds when |queue| is given).
class VirtualPad {
  public:
    // At most this many reports wait for the device; see send().
    static constexpr std::size_t kBacklog = 4096;

    explicit VirtualPad(HidDeviceFactory factory, const WorkQueue* queue = nullptr);
    // Closes the channel: the delivery thread hands on what is queued, stops and is
    // joined; then the device is removed.
    ~VirtualPad();
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // A d-pad direction joins or leaves the d-pad set, any other button sets or clears
    // its bit; then send.
    void press(GamepadButton button, bool down);
    void setSticks(const Sticks& sticks);
    // Hands the report on if it differs from the last one; makes the device on first
    // use. A device that could not be made is never tried again.
    void send();
    // Everything up and centred; sends only when the device already exists.
    void reset();

    std::uint16_t buttons() const { return buttons_; }
    const std::set<GamepadButton>& dpad() const { return dpad_; }
    const Sticks& sticks() const { return sticks_; }
    GamepadReport report() const { return gamepadReport(buttons_, dpad_, sticks_); }
    const std::optional<GamepadReport>& last() const { return last_; }
    bool hasDevice() const { return channel_ != nullptr; }
    bool failed() const { return failed_; }

    class Channel;

  private:
    void createDevice();
    void assertOnQueue() const;

    HidDeviceFactory factory_;
    const WorkQueue* queue_;
    std::uint16_t buttons_ = 0;
    std::set<GamepadButton> dpad_;
    Sticks sticks_;
    std::shared_ptr<Channel> channel_;  // the sending end; absent until the device exists
    bool failed_ = false;
    std::optional<GamepadReport> last_;
    std::unique_ptr<HidDevice> device_;
    std::thread delivery_;
};

}  // namespace nivlet
