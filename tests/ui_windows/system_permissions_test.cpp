#include <gtest/gtest.h>

#include <chrono>

#include "app/gui/system_permissions.h"
#include "base/manual_queue.h"
#include "support/bluez_stand_in.h"
#include "support/private_bus.h"

namespace nivlet {
namespace {

TEST(SystemPermissions, InputIsStartUpsAnswerAndBluetoothIsBluezsPower) {
    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn::Options options;
    options.centralAdapters = 0;
    BluezStandIn standIn(queue, options);
    bool input = false;
    SystemPermissions permissions([&] { return input; });
    EXPECT_FALSE(permissions.canPostInput());
    input = true;
    EXPECT_TRUE(permissions.canPostInput());

    // Each question sends the next one and reads the last answer; wait (bounded) for one.
    const auto waitFor = [&](bool expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            queue.runUntilIdle();
            if (permissions.bluetoothReady() == expected)
                return true;
            queue.waitForReadable(0.01);
        }
        return false;
    };
    EXPECT_TRUE(waitFor(true));
    standIn.setPowered(false);
    EXPECT_TRUE(waitFor(false));
}

TEST(SystemPermissions, NoTrustQueryMeansNoInput) {
    // A null callback counts as a no, not as an error.
    SystemPermissions permissions(nullptr);
    EXPECT_FALSE(permissions.canPostInput());
}

}  // namespace
}  // namespace nivlet
