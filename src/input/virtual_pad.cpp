#include "input/virtual_pad.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>

#include "base/app_identity.h"

namespace nivlet {

namespace {

constexpr std::uint8_t kCentred = 8;

// Hat values by (h + 1, v + 1): h = right − left, v = down − up.
constexpr std::uint8_t kHat[3][3] = {
    {7, 6, 5},
    {0, kCentred, 4},
    {1, 2, 3},
};

void putI16(GamepadReport& r, std::size_t at, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    r[at] = static_cast<std::uint8_t>(u);
    r[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

// The descriptor's logical range is ±32767, so −32768 is sent as −32767.
std::int16_t inRange(std::int16_t v) {
    return std::max<std::int16_t>(v, -32767);
}

}  // namespace

std::optional<GamepadButton> gamepadButton(std::uint16_t raw) {
    if (raw > static_cast<std::uint16_t>(GamepadButton::r2))
        return std::nullopt;
    return static_cast<GamepadButton>(raw);
}

bool isDpad(GamepadButton button) {
    switch (button) {
        case GamepadButton::up:
        case GamepadButton::down:
        case GamepadButton::left:
        case GamepadButton::right:
            return true;
        default:
            return false;
    }
}

std::optional<int> reportBit(GamepadButton button) {
    switch (button) {
        case GamepadButton::a:
            return 0;
        case GamepadButton::b:
            return 1;
        case GamepadButton::x:
            return 2;
        case GamepadButton::y:
            return 3;
        case GamepadButton::l1:
            return 4;
        case GamepadButton::r1:
            return 5;
        case GamepadButton::l2:
            return 6;
        case GamepadButton::r2:
            return 7;
        case GamepadButton::select:
            return 8;
        case GamepadButton::start:
            return 9;
        case GamepadButton::l3:
            return 10;
        case GamepadButton::r3:
            return 11;
        case GamepadButton::guide:
            return 12;
        case GamepadButton::up:
        case GamepadButton::down:
        case GamepadButton::left:
        case GamepadButton::right:
            return std::nullopt;
    }
    return std::nullopt;
}

std::uint8_t hatValue(const std::set<GamepadButton>& dpad) {
    const int h =
        int(dpad.contains(GamepadButton::right)) - int(dpad.contains(GamepadButton::left));
    const int v = int(dpad.contains(GamepadButton::down)) - int(dpad.contains(GamepadButton::up));
    return kHat[h + 1][v + 1];
}

GamepadReport gamepadReport(std::uint16_t buttons, const std::set<GamepadButton>& dpad,
                            const Sticks& sticks) {
    GamepadReport r{};
    r[0] = static_cast<std::uint8_t>(buttons);
    r[1] = static_cast<std::uint8_t>(buttons >> 8);
    r[2] = hatValue(dpad);
    putI16(r, 3, inRange(sticks.leftX));
    putI16(r, 5, inRange(sticks.leftY));
    putI16(r, 7, inRange(sticks.rightX));
    putI16(r, 9, inRange(sticks.rightY));
    return r;
}

const Bytes& gamepadDescriptor() {
    static const Bytes kDescriptor = {
        0x05, 0x01,        // Usage Page (Generic Desktop)
        0x09, 0x05,        // Usage (Game Pad)
        0xA1, 0x01,        // Collection (Application)
        0x05, 0x09,        //   Usage Page (Button)
        0x19, 0x01,        //   Usage Minimum (1)
        0x29, 0x10,        //   Usage Maximum (16)
        0x15, 0x00,        //   Logical Minimum (0)
        0x25, 0x01,        //   Logical Maximum (1)
        0x75, 0x01,        //   Report Size (1)
        0x95, 0x10,        //   Report Count (16)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x05, 0x01,        //   Usage Page (Generic Desktop)
        0x09, 0x39,        //   Usage (Hat Switch)
        0x15, 0x00,        //   Logical Minimum (0)
        0x25, 0x07,        //   Logical Maximum (7)
        0x35, 0x00,        //   Physical Minimum (0)
        0x46, 0x3B, 0x01,  //   Physical Maximum (315)
        0x65, 0x14,        //   Unit (degrees, English rotation)
        0x75, 0x04,        //   Report Size (4)
        0x95, 0x01,        //   Report Count (1)
        0x81, 0x42,        //   Input (Data, Variable, Absolute, Null State)
        0x65, 0x00,        //   Unit (none)
        0x45, 0x00,        //   Physical Maximum (0)
        0x75, 0x04,        //   Report Size (4)
        0x95, 0x01,        //   Report Count (1)
        0x81, 0x03,        //   Input (Constant, Variable, Absolute): padding
        0x09, 0x30,        //   Usage (X)
        0x09, 0x31,        //   Usage (Y)
        0x09, 0x32,        //   Usage (Z)
        0x09, 0x35,        //   Usage (Rz)
        0x16, 0x01, 0x80,  //   Logical Minimum (−32767)
        0x26, 0xFF, 0x7F,  //   Logical Maximum (32767)
        0x75, 0x10,        //   Report Size (16)
        0x95, 0x04,        //   Report Count (4)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    return kDescriptor;
}

HidDeviceProperties gamepadProperties() {
    HidDeviceProperties p;
    p.descriptor = gamepadDescriptor();
    p.vendor = 0;
    p.product = 0;
    p.version = 1;
    p.name = "Nivlet Gamepad";
    p.manufacturer = "Nivlet";
    p.uniqueId = std::string(kApplicationId) + ".gamepad";
    return p;
}

Bytes GamepadRequests::getReport(HidReportType, std::uint8_t, std::size_t maxSize) {
    return Bytes(std::min(maxSize, std::tuple_size_v<GamepadReport>), 0);
}

bool GamepadRequests::setReport(HidReportType, std::uint8_t, ByteView) {
    return true;
}

// First in, first out, between the receiver's queue and the delivery thread.
class VirtualPad::Channel {
  public:
    // False when kBacklog reports are already waiting.
    bool put(const GamepadReport& report) {
        {
            std::lock_guard lock(mutex_);
            if (queued_.size() >= kBacklog)
                return false;
            queued_.push_back(report);
        }
        ready_.notify_one();
        return true;
    }
    // The next report; absent once the channel is closed and drained.
    std::optional<GamepadReport> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !queued_.empty(); });
        if (queued_.empty())
            return std::nullopt;
        const GamepadReport r = queued_.front();
        queued_.pop_front();
        return r;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<GamepadReport> queued_;
    bool closed_ = false;
};

VirtualPad::VirtualPad(HidDeviceFactory factory, const WorkQueue* queue)
    : factory_(std::move(factory)), queue_(queue) {}

VirtualPad::~VirtualPad() {
    if (channel_)
        channel_->close();
    if (delivery_.joinable())
        delivery_.join();
    device_.reset();
}

void VirtualPad::assertOnQueue() const {
    if (queue_)
        NIVLET_ASSERT_ON(*queue_);
}

void VirtualPad::press(GamepadButton button, bool down) {
    assertOnQueue();
    if (isDpad(button)) {
        if (down) {
            dpad_.insert(button);
        } else {
            dpad_.erase(button);
        }
    } else if (const auto bit = reportBit(button)) {
        const auto mask = static_cast<std::uint16_t>(1u << *bit);
        buttons_ = down ? static_cast<std::uint16_t>(buttons_ | mask)
                        : static_cast<std::uint16_t>(buttons_ & ~mask);
    }
    send();
}

void VirtualPad::setSticks(const Sticks& sticks) {
    assertOnQueue();
    sticks_ = sticks;
}

void VirtualPad::reset() {
    assertOnQueue();
    buttons_ = 0;
    dpad_.clear();
    sticks_ = Sticks{};
    // Letting go never publishes a gamepad that was not there.
    if (hasDevice())
        send();
}

void VirtualPad::send() {
    assertOnQueue();
    const GamepadReport r = report();
    if (last_ == r)
        return;
    if (!channel_) {
        if (!failed_)
            createDevice();
        failed_ = channel_ == nullptr;
        if (!channel_)
            return;
    }
    // A full backlog means the device has stopped taking reports; this state is offered
    // again by the next send instead of growing the queue without end.
    if (!channel_->put(r))
        return;
    last_ = r;
}

void VirtualPad::createDevice() {
    if (!factory_)
        return;
    std::unique_ptr<HidDevice> device = factory_(gamepadProperties());
    if (!device)
        return;
    auto channel = std::make_shared<Channel>();
    HidDevice* target = device.get();
    try {
        delivery_ = std::thread([channel, target] {
            target->activate(std::make_shared<GamepadRequests>());
            while (auto r = channel->take()) {
                // A report the device refuses is skipped; the next one may pass.
                (void)target->sendReport(*r);
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread, no device
    }
    device_ = std::move(device);
    channel_ = std::move(channel);
}

}  // namespace nivlet
