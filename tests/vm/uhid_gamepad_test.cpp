// The virtual gamepad on a real kernel: uhid, the kernel's own HID parser (hid-generic),
// and the evdev and hidraw nodes a game would read.
#include <gtest/gtest.h>

#ifndef NIVLET_VM_HAVE_UHID

TEST(UhidGamepad, OnTheKernel) {
    GTEST_SKIP() << "no uhid backend in this build (src/platform/uhid)";
}

#else

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "evdev_node.h"
#include "hidraw_node.h"
#include "input/virtual_pad.h"
#include "platform/uhid/uhid_device.h"

namespace nivlet::vm {
namespace {

using Report = std::vector<std::uint8_t>;

const Report kExample = {0x01, 0x00, 0x08, 0xE8, 0x03, 0x18, 0xFC, 0x00, 0x00, 0x00, 0x00};

// A gamepad device made straight through UhidDevice, under a name of its own so that no
// other test's device is mistaken for it.
class UhidGamepad : public testing::Test {
  protected:
    void SetUp() override {
        properties_ = gamepadProperties();
        properties_.name =
            "Nivlet Gamepad " +
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
        device_ = uhidFactory()(properties_);
        ASSERT_TRUE(device_) << "the kernel refused the gamepad";
        device_->activate(std::make_shared<GamepadRequests>());
        evdev_ = EvdevNode::openNamed(properties_.name);
        ASSERT_TRUE(evdev_) << "hid-generic made no evdev node";
        hidraw_ = HidrawNode::openNamed(properties_.name);
        ASSERT_TRUE(hidraw_) << "no hidraw node";
    }

    void send(const Report& report) {
        ASSERT_TRUE(device_->sendReport(ByteView(report.data(), report.size())));
    }

    int abs(int code) const {
        auto info = evdev_->absInfo(code);
        return info ? info->value : 99999;
    }

    HidDeviceProperties properties_;
    std::unique_ptr<HidDevice> device_;
    std::optional<EvdevNode> evdev_;
    std::optional<HidrawNode> hidraw_;
};

TEST_F(UhidGamepad, KernelParserAcceptsTheDescriptor) {
    EXPECT_EQ(hidraw_->driver(), "hid-generic");
    EXPECT_EQ(evdev_->id().bustype, BUS_VIRTUAL);
    EXPECT_EQ(evdev_->id().version, 1);

    // Buttons 1-16 of a game pad are the kernel's BTN_GAMEPAD block.
    for (int code = BTN_SOUTH; code < BTN_SOUTH + 16; ++code) {
        EXPECT_TRUE(evdev_->hasCode(EV_KEY, code)) << "button code " << code;
    }
    EXPECT_FALSE(evdev_->hasCode(EV_KEY, BTN_SOUTH + 16));
    for (int code : {ABS_X, ABS_Y, ABS_Z, ABS_RZ}) {
        auto info = evdev_->absInfo(code);
        ASSERT_TRUE(info && evdev_->hasCode(EV_ABS, code)) << "axis " << code;
        EXPECT_EQ(info->minimum, -32767) << "axis " << code;
        EXPECT_EQ(info->maximum, 32767) << "axis " << code;
    }
    for (int code : {ABS_HAT0X, ABS_HAT0Y}) {
        auto info = evdev_->absInfo(code);
        ASSERT_TRUE(info && evdev_->hasCode(EV_ABS, code)) << "hat " << code;
        EXPECT_EQ(info->minimum, -1);
        EXPECT_EQ(info->maximum, 1);
    }
    EXPECT_FALSE(evdev_->hasCode(EV_ABS, ABS_RX));
}

TEST_F(UhidGamepad, ExampleReportArrivesAsButtonAndLeftStick) {
    send(kExample);
    const auto events = evdev_->until({EV_SYN, SYN_REPORT, 0});
    auto has = [&](InputEvent e) {
        return std::find(events.begin(), events.end(), e) != events.end();
    };
    EXPECT_TRUE(has({EV_KEY, BTN_SOUTH, 1})) << describe(events);
    EXPECT_TRUE(has({EV_ABS, ABS_X, 1000})) << describe(events);
    EXPECT_TRUE(has({EV_ABS, ABS_Y, -1000})) << describe(events);
    EXPECT_EQ(only(events, EV_KEY).size(), 1u) << describe(events);
    EXPECT_EQ(evdev_->keysDown(), std::vector<int>{BTN_SOUTH});

    send(Report(11, 0));
    evdev_->drain();
    EXPECT_TRUE(evdev_->keysDown().empty());
    EXPECT_EQ(abs(ABS_X), 0);
}

TEST_F(UhidGamepad, HatValuesMapToHatAxes) {
    const struct {
        std::uint8_t hat;
        int x, y;
    } kCases[] = {
        {0, 0, -1}, {1, 1, -1}, {2, 1, 0},   {3, 1, 1}, {4, 0, 1},
        {5, -1, 1}, {6, -1, 0}, {7, -1, -1}, {8, 0, 0},
    };
    for (const auto& c : kCases) {
        Report report(11, 0);
        report[2] = c.hat;
        send(report);
        evdev_->until({EV_SYN, SYN_REPORT, 0}, 1s);
        EXPECT_EQ(abs(ABS_HAT0X), c.x) << "hat " << int(c.hat);
        EXPECT_EQ(abs(ABS_HAT0Y), c.y) << "hat " << int(c.hat);
    }
}

TEST_F(UhidGamepad, RightStickIsZAndRz) {
    // rightX 32767, rightY -32767, the ends of the logical range.
    send({0, 0, 8, 0, 0, 0, 0, 0xFF, 0x7F, 0x01, 0x80});
    evdev_->until({EV_SYN, SYN_REPORT, 0});
    EXPECT_EQ(abs(ABS_Z), 32767);
    EXPECT_EQ(abs(ABS_RZ), -32767);
}

TEST_F(UhidGamepad, GetReportIsAnswered) {
    // Without an answer the kernel gives up after seconds with EIO; the pad answers with
    // zero bytes, as many as a report holds.
    const auto feature = hidraw_->getFeature(0, 64);
    EXPECT_EQ(feature.result, 11);
    EXPECT_EQ(feature.data, Report(11, 0));
    const auto input = hidraw_->getInput(0, 64);
    EXPECT_EQ(input.result, 11);
    EXPECT_EQ(input.data, Report(11, 0));
}

// The pad as the receiver drives it: made on the first changed report, with the
// system's own gamepad name.
class VirtualPadOnTheKernel : public testing::Test {
  protected:
    // Presses a, puts the left stick at (1000, -1000) and opens the pad's nodes.
    void SetUp() override {
        pad_.press(GamepadButton::a, true);
        pad_.setSticks(Sticks{1000, -1000, 0, 0});
        pad_.send();
        evdev_ = EvdevNode::openNamed("Nivlet Gamepad");
        ASSERT_TRUE(evdev_) << "no evdev node for the pad";
        hidraw_ = HidrawNode::openNamed("Nivlet Gamepad");
        ASSERT_TRUE(hidraw_);
    }

    // Reads until the kernel's state shows |keys| (bounded), then the keys it shows.
    std::vector<int> settledKeys(const std::vector<int>& keys) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (evdev_->keysDown() != keys && std::chrono::steady_clock::now() < deadline) {
            evdev_->drain(50ms);
        }
        return evdev_->keysDown();
    }

    int abs(int code) const {
        auto info = evdev_->absInfo(code);
        return info ? info->value : 99999;
    }

    VirtualPad pad_{uhidFactory()};
    std::optional<EvdevNode> evdev_;
    std::optional<HidrawNode> hidraw_;
};

// The press that made the device must reach the kernel: a player's first button press
// is not lost while the device starts.
TEST_F(VirtualPadOnTheKernel, FirstReportArrives) {
    EXPECT_EQ(hidraw_->driver(), "hid-generic");
    // Two reports: a alone, then a with the stick; the state settles on the second.
    EXPECT_EQ(settledKeys({BTN_SOUTH}), std::vector<int>{BTN_SOUTH});
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while ((abs(ABS_X) != 1000 || abs(ABS_Y) != -1000) &&
           std::chrono::steady_clock::now() < deadline) {
        evdev_->drain(50ms);
    }
    EXPECT_EQ(abs(ABS_X), 1000);
    EXPECT_EQ(abs(ABS_Y), -1000);
}

TEST_F(VirtualPadOnTheKernel, OnlyChangesAreSentAndResetLetsGo) {
    // Past the device's own replay of its last report, once the driver has settled.
    hidraw_->drain(400ms);
    // Frames repeat their sticks many times a second; only a change makes a report.
    // (Steps well above the kernel's fuzz, which smooths small stick moves.)
    pad_.setSticks(Sticks{1000, -1000, 20000, -20000});
    pad_.send();
    pad_.setSticks(Sticks{1000, -1000, 20000, -20000});
    pad_.send();
    const auto reports = hidraw_->drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0],
              (Report{0x01, 0x00, 0x08, 0xE8, 0x03, 0x18, 0xFC, 0x20, 0x4E, 0xE0, 0xB1}));

    pad_.press(GamepadButton::up, true);
    pad_.press(GamepadButton::right, true);
    pad_.press(GamepadButton::guide, true);
    // guide is report bit 12: button 13.
    EXPECT_EQ(settledKeys({BTN_SOUTH, BTN_SOUTH + 12}),
              (std::vector<int>{BTN_SOUTH, BTN_SOUTH + 12}));
    EXPECT_EQ(abs(ABS_HAT0X), 1);
    EXPECT_EQ(abs(ABS_HAT0Y), -1);
    EXPECT_EQ(abs(ABS_Z), 20000);
    EXPECT_EQ(abs(ABS_RZ), -20000);

    // Letting go of everything leaves nothing held in the kernel.
    pad_.reset();
    EXPECT_EQ(settledKeys({}), std::vector<int>{});
    evdev_->drain();
    for (int code : {ABS_X, ABS_Y, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y}) {
        EXPECT_EQ(abs(code), 0) << "axis " << code;
    }
}

}  // namespace
}  // namespace nivlet::vm

#endif
