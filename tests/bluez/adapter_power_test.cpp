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

    // Losing the daemon has to read as no power and its return as power again, both on the same
    // BluezAdapterPower object.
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
    // powered() is also false before anything was heard, so the test waits for the first answer;
    // without that the next check would pass before the adapter had been looked at.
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

TEST(BluezAdapterPower, SaysWhyBluetoothCannotBeUsed) {
    using State = BluezAdapterPower::State;
    PrivateBus bus;
    const struct {
        const char* name;
        bool daemon;
        bool adapter;
        bool powered;
        State state;
    } kCases[] = {
        {"powered", true, true, true, State::on},
        {"switched off", true, true, false, State::off},
        {"no adapter", true, false, false, State::noAdapter},
        {"no service", false, false, false, State::noService},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ManualQueue queue;
        std::unique_ptr<BluezStandIn> standIn;
        if (c.daemon) {
            BluezStandIn::Options options = onlyThePeripheralAdapter(c.powered);
            options.peripheralAdapter = c.adapter;
            standIn = std::make_unique<BluezStandIn>(queue, options);
        }
        BluezAdapterPower power(queue);
        EXPECT_EQ(power.state(), State::unknown);
        power.refresh();
        ASSERT_TRUE(runUntil(queue, [&] { return power.answers() == 1; }));
        EXPECT_EQ(power.state(), c.state);
        EXPECT_EQ(power.powered(), c.state == State::on);
    }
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
