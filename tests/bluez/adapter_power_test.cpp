#include "platform/bluez/adapter_power.h"

#include <gtest/gtest.h>

#include "bluez_support.h"
#include "support/private_bus.h"

namespace nivlet {
namespace {

BluezStandIn::Options onlyThePeripheralAdapter(bool powered) {
    BluezStandIn::Options options;
    options.centralAdapters = 0;
    options.powered = powered;
    return options;
}

// Refreshes and waits until the answer reads |expected|; false when it never does.
bool answers(ManualQueue& queue, BluezAdapterPower& power, bool expected) {
    // Asks only once, so the state has to be changed before this call. When powered() already
    // equals the expected value, the wait can end without a new answer.
    power.refresh();
    return runUntil(queue, [&] { return power.powered() == expected; });
}

TEST(BluezAdapterPower, FollowsTheAdaptersPowerAndTheDaemon) {
    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn standIn(queue, onlyThePeripheralAdapter(true));
    BluezAdapterPower power(queue);
    EXPECT_FALSE(power.powered());  // nothing heard yet
    EXPECT_TRUE(answers(queue, power, true));

    standIn.setPowered(false);
    EXPECT_TRUE(answers(queue, power, false));
    standIn.setPowered(true);
    EXPECT_TRUE(answers(queue, power, true));

    standIn.leave();
    EXPECT_TRUE(answers(queue, power, false));
    standIn.comeBack();
    EXPECT_TRUE(answers(queue, power, true));
}

TEST(BluezAdapterPower, AnAdapterSwitchedOffIsNoBluetooth) {
    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn standIn(queue, onlyThePeripheralAdapter(false));
    BluezAdapterPower power(queue);
    power.refresh();
    // powered() is false before any answer too, so waiting for false would prove nothing. The
    // answer count shows that this false was really heard.
    ASSERT_TRUE(runUntil(queue, [&] { return power.answers() == 1; }));
    EXPECT_FALSE(power.powered());
    standIn.setPowered(true);
    EXPECT_TRUE(answers(queue, power, true));
}

TEST(BluezAdapterPower, NoBluezOnTheBusIsNoBluetooth) {
    PrivateBus bus;
    ManualQueue queue;
    BluezAdapterPower power(queue);
    power.refresh();
    ASSERT_TRUE(runUntil(queue, [&] { return power.answers() == 1; }));
    EXPECT_FALSE(power.powered());
    // Asked again, it answers again: nothing is stuck waiting.
    power.refresh();
    EXPECT_TRUE(runUntil(queue, [&] { return power.answers() == 2; }));
}

TEST(BluetoothPowerWatch, AnswersFromItsOwnQueue) {
    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn standIn(queue, onlyThePeripheralAdapter(true));
    BluetoothPowerWatch watch;
    EXPECT_TRUE(runUntil(queue, [&] {
        watch.refresh();
        return watch.powered();
    }));
}

}  // namespace
}  // namespace nivlet
