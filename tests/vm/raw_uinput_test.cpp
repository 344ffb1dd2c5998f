// The rig's own check: a uinput device made with plain ioctls, read back through evdev.
// When this fails, the kernel tests after it cannot be trusted either.
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "evdev_node.h"

namespace nivlet::vm {
namespace {

// Each test gets a fresh device: events are written to fd_ and come back through node_.
class RawUinput : public testing::Test {
  protected:
    void SetUp() override {
        fd_ = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd_, 0) << "/dev/uinput: " << std::strerror(errno);
        // Event types and codes have to be declared before UI_DEV_CREATE; the input core drops
        // events a device has not declared.
        ASSERT_EQ(::ioctl(fd_, UI_SET_EVBIT, EV_KEY), 0);
        ASSERT_EQ(::ioctl(fd_, UI_SET_KEYBIT, KEY_A), 0);
        ASSERT_EQ(::ioctl(fd_, UI_SET_EVBIT, EV_REL), 0);
        ASSERT_EQ(::ioctl(fd_, UI_SET_RELBIT, REL_X), 0);
        ASSERT_EQ(::ioctl(fd_, UI_SET_RELBIT, REL_Y), 0);
        uinput_setup setup{};
        setup.id = {BUS_VIRTUAL, 0x1d6b, 0x0104, 1};
        // setup starts zeroed and the copy stops one byte short of the field, so the name stays
        // terminated.
        std::strncpy(setup.name, "vm raw uinput", UINPUT_MAX_NAME_SIZE - 1);
        ASSERT_EQ(::ioctl(fd_, UI_DEV_SETUP, &setup), 0);
        ASSERT_EQ(::ioctl(fd_, UI_DEV_CREATE), 0);

        // The kernel reports the directory name it gave this device, in the form inputN. Opening
        // the node beneath that directory finds this very device, even if another one carries the
        // same name.
        std::array<char, 64> sysname{};
        ASSERT_GE(::ioctl(fd_, UI_GET_SYSNAME(sysname.size()), sysname.data()), 0);
        node_ = EvdevNode::openUnder(std::string("/sys/devices/virtual/input/") + sysname.data());
        ASSERT_TRUE(node_) << "no event node for " << sysname.data();
    }

    void TearDown() override {
        // Runs after a failed SetUp too, when fd_ may still be -1.
        if (fd_ >= 0) {
            ::ioctl(fd_, UI_DEV_DESTROY);
            ::close(fd_);
        }
    }

    // A failed assertion here leaves only this helper; the calling test goes on with the failure
    // recorded.
    void emit(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        ASSERT_EQ(::write(fd_, &e, sizeof e), ssize_t(sizeof e));
    }

    int fd_ = -1;
    std::optional<EvdevNode> node_;
};

TEST_F(RawUinput, NodeShowsWhatWasDeclared) {
    EXPECT_EQ(node_->name(), "vm raw uinput");
    EXPECT_EQ(node_->id().bustype, BUS_VIRTUAL);
    EXPECT_TRUE(node_->hasCode(EV_KEY, KEY_A));
    // KEY_B and EV_ABS were not declared, so these checks catch a node that claims too much.
    EXPECT_FALSE(node_->hasCode(EV_KEY, KEY_B));
    EXPECT_TRUE(node_->hasCode(EV_REL, REL_X));
    EXPECT_FALSE(node_->hasEvent(EV_ABS));
}

TEST_F(RawUinput, EventsComeBackInOrder) {
    emit(EV_REL, REL_X, 5);
    emit(EV_REL, REL_Y, -3);
    emit(EV_SYN, SYN_REPORT, 0);
    emit(EV_KEY, KEY_A, 1);
    emit(EV_SYN, SYN_REPORT, 0);
    emit(EV_KEY, KEY_A, 0);
    emit(EV_SYN, SYN_REPORT, 0);

    // The SYN_REPORT events are part of the expected list, so the grouping into three packets is
    // checked along with the order.
    const std::vector<InputEvent> want = {
        {EV_REL, REL_X, 5},      {EV_REL, REL_Y, -3}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_A, 1},
        {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_A, 0},  {EV_SYN, SYN_REPORT, 0},
    };
    const std::vector<InputEvent> got = node_->drain();
    EXPECT_EQ(got, want) << describe(got);
    EXPECT_TRUE(node_->keysDown().empty());
}

TEST_F(RawUinput, KernelTracksHeldKeys) {
    emit(EV_KEY, KEY_A, 1);
    emit(EV_SYN, SYN_REPORT, 0);
    // The press is read off before the question is put, so the held key has to come from the
    // kernel's state and not from an event still waiting.
    node_->drain();
    EXPECT_EQ(node_->keysDown(), std::vector<int>{KEY_A});
    emit(EV_KEY, KEY_A, 0);
    emit(EV_SYN, SYN_REPORT, 0);
    node_->drain();
    EXPECT_TRUE(node_->keysDown().empty());
}

}  // namespace
}  // namespace nivlet::vm
