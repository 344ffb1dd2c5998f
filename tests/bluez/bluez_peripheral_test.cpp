#include "platform/bluez/bluez_peripheral.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bluez_support.h"
#include "platform/bluez/bus_pump.h"
#include "support/private_bus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <set>

namespace nivlet {
namespace {

using Answer = BluezStandIn::Answer;
using State = PeripheralState;

// A private bus, the stand-in on it, and our manager with a recording delegate, all on
// one manual queue: nothing may block waiting for the other side.
class BluezPeripheralTest : public ::testing::Test {
  protected:
    explicit BluezPeripheralTest(PrivateBus::Policy policy = PrivateBus::Policy::open,
                                 BluezStandIn::Options options = {})
        : bus(policy), standIn(queue, options) {}

    void start() {
        manager = makeBluezPeripheral(delegate, queue);
        delegate.manager = manager.get();
    }

    // Starts and waits until the application and advertisement are registered.
    void startPoweredOn() {
        start();
        ASSERT_TRUE(runUntil(queue, [&] {
            return !standIn.applications().empty() && !standIn.advertisements().empty();
        }));
    }

    // Looks at the newest state only and returns at once if that already matches. States passed on
    // the way are checked through delegate.states.
    bool waitForState(State s) {
        return runUntil(queue,
                        [&] { return !delegate.states.empty() && delegate.states.back() == s; });
    }

    BluezStandIn::Central connectedCentral() {
        const auto c = standIn.addCentral();
        standIn.connect(c);
        return c;
    }

    std::optional<Answer> read(BluezStandIn::Central c, const Uuid& ch, std::uint16_t offset = 0) {
        return answer(queue, [&](auto done) { standIn.read(c, ch, offset, done); });
    }
    std::optional<Answer> write(BluezStandIn::Central c, Bytes value, std::uint16_t offset = 0) {
        return answer(queue, [&](auto done) { standIn.write(c, kInputUuid, value, offset, done); });
    }

    PrivateBus bus;
    ManualQueue queue;
    BluezStandIn standIn;
    RecordingDelegate delegate;
    std::unique_ptr<PeripheralManager> manager;
};

// Gives an empty list when the characteristic is not found, so a missing one fails the comparison
// in the test instead of crashing it.
std::vector<std::string> flagsOf(const BluezStandIn::Application& app, const Uuid& uuid) {
    for (const auto& s : app.services) {
        for (const auto& c : s.characteristics) {
            if (c.uuid == uuid)
                return c.flags;
        }
    }
    return {};
}

TEST_F(BluezPeripheralTest, PoweredOnRegistersTheServiceAndAdvertisesIt) {
    startPoweredOn();
    EXPECT_EQ(delegate.states, std::vector<State>{State::poweredOn});
    EXPECT_EQ(manager->state(), State::poweredOn);

    const auto& app = standIn.applications().at(0);
    ASSERT_EQ(app.services.size(), 1u);
    EXPECT_EQ(app.services[0].uuid, kServiceUuid);
    EXPECT_TRUE(app.services[0].primary);
    EXPECT_EQ(flagsOf(app, kInputUuid),
              (std::vector<std::string>{"write-without-response", "write", "encrypt-write"}));
    EXPECT_EQ(flagsOf(app, kPresenceUuid), std::vector<std::string>{"notify"});
    EXPECT_EQ(flagsOf(app, kInformationUuid), (std::vector<std::string>{"read", "encrypt-read"}));
    // Position 1 is the presence characteristic; input comes before it and information after it.
    // Code that registers them in another order breaks the indexes used here and in the stranger
    // test.
    EXPECT_TRUE(app.services[0].characteristics.at(1).notifyAcquired);

    const auto& ad = standIn.advertisements().at(0);
    EXPECT_EQ(ad.type, "peripheral");
    EXPECT_EQ(ad.serviceUuids, std::vector<Uuid>{kServiceUuid});
    EXPECT_EQ(ad.localName, "Den");
    EXPECT_TRUE(ad.discoverable);
    EXPECT_TRUE(ad.includes.empty());

    // BlueZ read the objects before it answered: our call did not block that.
    const auto& log = standIn.log();
    const auto asked = std::find(log.begin(), log.end(), "GetManagedObjects " + app.root);
    const auto answered =
        std::find(log.begin(), log.end(), "RegisterApplication " + app.root + " answered");
    // If the first entry were missing, asked would be end() and this would fail. A missing answer
    // would pass here, since end() is greater, which is why the next line is needed too.
    EXPECT_LT(asked, answered);
    EXPECT_NE(answered, log.end());
}

TEST_F(BluezPeripheralTest, ReadsNameTheCentralAndTheOffset) {
    startPoweredOn();
    const auto phone = connectedCentral();
    const auto watch = connectedCentral();
    delegate.readValue = Bytes{9, 8, 7};

    EXPECT_EQ(read(phone, kInformationUuid), (Answer{0, {9, 8, 7}}));
    // The same three bytes come back for offset 22: the value is not cut on the way. The offset is
    // handed to the delegate, whose answer travels unchanged.
    EXPECT_EQ(read(watch, kInformationUuid, 22), (Answer{0, {9, 8, 7}}));
    ASSERT_EQ(delegate.reads.size(), 2u);
    EXPECT_EQ(delegate.reads[0].central, centralIdentifier(standIn.devicePath(phone)));
    EXPECT_EQ(delegate.reads[0].characteristic, kInformationUuid);
    EXPECT_EQ(delegate.reads[0].offset, 0u);
    EXPECT_EQ(delegate.reads[1].central, centralIdentifier(standIn.devicePath(watch)));
    EXPECT_NE(delegate.reads[0].central, delegate.reads[1].central);
    EXPECT_EQ(delegate.reads[1].offset, 22u);
    // The encrypted characteristic made the central pair first.
    EXPECT_TRUE(standIn.paired(phone));
}

TEST_F(BluezPeripheralTest, AttAnswersTravelAsBluezErrorNames) {
    startPoweredOn();
    const auto phone = connectedCentral();
    // The not-found and not-permitted results both reach the central as 0x02, so it cannot tell
    // those two apart; the other results keep codes of their own.
    const struct {
        AttResult result;
        std::uint8_t code;
    } kCases[] = {
        {AttResult::invalidOffset, 0x07},
        {AttResult::attributeNotFound, 0x02},
        {AttResult::readNotPermitted, 0x02},
        {AttResult::insufficientAuthorization, 0x08},
        {AttResult::invalidAttributeValueLength, 0x0D},
        {AttResult::requestNotSupported, 0x06},
        {AttResult::unlikelyError, 0x0E},
    };
    for (const auto& c : kCases) {
        delegate.readResult = c.result;
        auto a = read(phone, kInformationUuid, 3);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->code, c.code) << static_cast<int>(c.result);
    }
    // Presence has no read flag: BlueZ refuses on its own.
    EXPECT_EQ(read(phone, kPresenceUuid)->code, 0x02);
}

TEST_F(BluezPeripheralTest, WritesReachTheDelegateWithTheirCentralAndOffset) {
    startPoweredOn();
    const auto phone = connectedCentral();
    EXPECT_EQ(write(phone, {0x81, 1, 2, 3}), (Answer{0, {}}));
    // Offset 4 continues right after the four bytes above, yet the delegate gets two separate
    // writes, each with its own offset, and not one joined value.
    EXPECT_EQ(write(phone, {4, 5}, 4), (Answer{0, {}}));
    // A reply to the central is one thing and the delegate's record another, so the records are
    // waited for before they are indexed.
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.writes.size() == 2; }));
    const Uuid id = centralIdentifier(standIn.devicePath(phone));
    EXPECT_EQ(delegate.writes[0].central, id);
    EXPECT_EQ(delegate.writes[0].characteristic, kInputUuid);
    EXPECT_EQ(delegate.writes[0].value, (Bytes{0x81, 1, 2, 3}));
    EXPECT_EQ(delegate.writes[0].offset, 0u);
    EXPECT_EQ(delegate.writes[1].value, (Bytes{4, 5}));
    EXPECT_EQ(delegate.writes[1].offset, 4u);
}

TEST_F(BluezPeripheralTest, TheLastSubscriberLeavingClosesTheSocketAndEndsEveryone) {
    startPoweredOn();
    const auto phone = connectedCentral();
    const auto watch = connectedCentral();
    standIn.subscribe(phone, kPresenceUuid);
    standIn.subscribe(watch, kPresenceUuid);
    // A write carries the identity of its central, so after these two the manager has met both.
    // The wait below makes sure of that, and of the open socket, before anyone leaves.
    write(phone, {0x04});
    write(watch, {0x04});
    ASSERT_TRUE(runUntil(queue, [&] {
        return standIn.notifySocketOpen(kPresenceUuid) && delegate.writes.size() == 2;
    }));

    standIn.unsubscribe(phone, kPresenceUuid);
    // Nothing is expected here, so there is no condition to wait for; running the queue dry gives
    // a wrong report the chance to show up.
    queue.runUntilIdle();
    EXPECT_TRUE(delegate.unsubscribed.empty());  // 5.66 tells nobody while one remains

    standIn.unsubscribe(watch, kPresenceUuid);
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.unsubscribed.size() == 2; }));
    // Both centrals end together and their order is not part of the check, so they are compared as
    // a set.
    std::set<Uuid> gone;
    for (const auto& [central, characteristic] : delegate.unsubscribed) {
        gone.insert(central);
        EXPECT_EQ(characteristic, kPresenceUuid);
    }
    EXPECT_EQ(gone, (std::set<Uuid>{centralIdentifier(standIn.devicePath(phone)),
                                    centralIdentifier(standIn.devicePath(watch))}));
}

TEST_F(BluezPeripheralTest, ADisconnectedOrRemovedDeviceEndsThatCentralOnly) {
    startPoweredOn();
    const auto phone = connectedCentral();
    const auto watch = connectedCentral();
    // The bond keeps the subscription through a disconnect, so the socket stays open. The report
    // for the phone must then come from the device itself, not from a closing socket.
    standIn.setBonded(phone, true);
    standIn.setBonded(watch, true);
    standIn.subscribe(phone, kPresenceUuid);
    standIn.subscribe(watch, kPresenceUuid);
    write(phone, {0x04});
    write(watch, {0x04});
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.writes.size() == 2; }));

    standIn.disconnect(phone);
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.unsubscribed.size() == 1; }));
    EXPECT_EQ(delegate.unsubscribed[0].first, centralIdentifier(standIn.devicePath(phone)));
    EXPECT_TRUE(standIn.notifySocketOpen(kPresenceUuid));  // bonded: still subscribed

    // Removed without a disconnect first, so the vanishing device alone has to end this central.
    // Its report is second because the phone's was already waited for.
    standIn.removeDevice(watch);
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.unsubscribed.size() == 2; }));
    EXPECT_EQ(delegate.unsubscribed[1].first, centralIdentifier(standIn.devicePath(watch)));
}

TEST_F(BluezPeripheralTest, PowerCycleGoesThroughResettingAndRegistersAnew) {
    startPoweredOn();
    standIn.setPowered(false);
    ASSERT_TRUE(waitForState(State::poweredOff));
    standIn.setPowered(true);
    ASSERT_TRUE(waitForState(State::poweredOn));
    // The manager passes through resetting both on the way down and on the way up; the waits above
    // see only the last state, so the full path is compared here.
    EXPECT_EQ(delegate.states,
              (std::vector<State>{State::poweredOn, State::resetting, State::poweredOff,
                                  State::resetting, State::poweredOn}));
    // The counts run over the whole test: one registration from the start and one after the power
    // came back.
    ASSERT_TRUE(runUntil(queue, [&] { return standIn.applicationsRegistered() == 2; }));
    ASSERT_TRUE(runUntil(queue, [&] { return standIn.advertisementsRegistered() == 2; }));
    EXPECT_EQ(standIn.applicationsUnregistered(), 1);
    // One entry each, not two: the first registration was taken back and did not pile up beside
    // the new one.
    EXPECT_EQ(standIn.applications().size(), 1u);
    EXPECT_EQ(standIn.advertisements().size(), 1u);

    // Shows that the new registration is served and not merely listed. The delegate answers 1, 2,
    // 3 when a test sets no other value.
    const auto phone = connectedCentral();
    EXPECT_EQ(read(phone, kInformationUuid), (Answer{0, {1, 2, 3}}));
}

TEST_F(BluezPeripheralTest, BluetoothdLeavingAndComingBack) {
    startPoweredOn();
    standIn.leave();
    ASSERT_TRUE(waitForState(State::unsupported));
    standIn.comeBack();
    ASSERT_TRUE(waitForState(State::poweredOn));
    // The state can be reported before both registrations are in place, so they are waited for
    // separately.
    ASSERT_TRUE(runUntil(queue, [&] {
        return standIn.applications().size() == 1 && standIn.advertisements().size() == 1;
    }));
    // Unlike a power cycle, losing the daemon leads straight to unsupported and back, with no
    // resetting in between.
    EXPECT_EQ(delegate.states,
              (std::vector<State>{State::poweredOn, State::unsupported, State::poweredOn}));
    // Nothing was unregistered with the new daemon: the old registrations died with the old one.
    EXPECT_EQ(standIn.applicationsUnregistered(), 0);

    const auto phone = connectedCentral();
    EXPECT_EQ(read(phone, kInformationUuid), (Answer{0, {1, 2, 3}}));
}

TEST_F(BluezPeripheralTest, ManagerThatWasNeverPoweredOnSaysSoOnce) {
    // Must come before start(), so that the manager's first look already finds the adapter off.
    standIn.setPowered(false);
    start();
    ASSERT_TRUE(waitForState(State::poweredOff));
    // Lets a repeated or late state arrive before the list is compared with exactly one entry.
    queue.runUntilIdle();
    EXPECT_EQ(delegate.states, std::vector<State>{State::poweredOff});
    EXPECT_TRUE(standIn.applications().empty());
}

TEST_F(BluezPeripheralTest, OnlyBluezMayCallTheApplication) {
    startPoweredOn();
    const auto& app = standIn.applications().at(0);
    // A second connection has a bus name of its own, so its calls reach the application from a
    // sender other than BlueZ.
    auto connection = sdbus::createSystemBusConnection();
    auto info = sdbus::createProxy(*connection, app.owner, app.services[0].characteristics[2].path);
    auto input =
        sdbus::createProxy(*connection, app.owner, app.services[0].characteristics[0].path);
    // The stranger names a device just as BlueZ would. The refusal has to rest on who sent the
    // call, not on what its options say.
    const std::map<std::string, sdbus::Variant> options{
        {"device", sdbus::Variant(sdbus::ObjectPath("/org/bluez/hci0/dev_00_11_22_33_44_55"))}};

    // A stranger on the bus reads the key, or types in a central's name: both refused.
    std::optional<std::string> readRefused, writeRefused;
    auto read = info->createMethodCall("org.bluez.GattCharacteristic1", "ReadValue");
    read << options;
    info->callMethod(read, [&](sdbus::MethodReply&, const sdbus::Error* e) {
        // Success stores an empty string, so the wait below ends either way and an accepted call
        // shows up as a wrong name, not as a timeout.
        readRefused = e ? e->getName() : "";
    });
    auto write = input->createMethodCall("org.bluez.GattCharacteristic1", "WriteValue");
    write << std::vector<std::uint8_t>{8, 40, 0, 0, 0} << options;
    input->callMethod(write, [&](sdbus::MethodReply&, const sdbus::Error* e) {
        writeRefused = e ? e->getName() : "";
    });
    // Replies to the stranger arrive on its own connection, which nothing else serves; the pump
    // ties it to the shared queue. Declared after the connection, it is also destroyed before it.
    BusPump pump(queue, *connection);
    pump.schedule();
    ASSERT_TRUE(runUntil(queue, [&] { return readRefused && writeRefused; }));
    EXPECT_EQ(*readRefused, "org.bluez.Error.NotPermitted");
    EXPECT_EQ(*writeRefused, "org.bluez.Error.NotPermitted");
    EXPECT_TRUE(delegate.reads.empty());
    EXPECT_TRUE(delegate.writes.empty());
}

TEST_F(BluezPeripheralTest, MalformedCallsFromBluezAreRefusedWithoutHarm) {
    startPoweredOn();
    std::optional<std::string> refused;
    // The method takes a byte array, so a string in its place cannot be read as a value. An error
    // must come back and the delegate must see no write.
    standIn.callApplication(
        kInputUuid, "WriteValue", [](sdbus::MethodCall& c) { c << std::string("not bytes"); },
        [&](std::string error, Bytes) { refused = error; });
    std::optional<Bytes> value;
    standIn.callApplication(
        kInformationUuid, "ReadValue",
        [](sdbus::MethodCall& c) {
            // Both options have the wrong type, and the read still succeeds: the bad offset counts
            // as 0 and the bad device does not stop the answer.
            c << std::map<std::string, sdbus::Variant>{{"offset", sdbus::Variant(std::string("x"))},
                                                       {"device", sdbus::Variant(std::int32_t{7})}};
        },
        [&](std::string error, Bytes v) {
            EXPECT_EQ(error, "");
            value = v;
        });
    ASSERT_TRUE(runUntil(queue, [&] { return refused && value; }));
    // Only the presence of an error matters here; which name it carries is left open.
    EXPECT_NE(*refused, "");
    EXPECT_EQ(*value, (Bytes{1, 2, 3}));
    ASSERT_EQ(delegate.reads.size(), 1u);
    EXPECT_EQ(delegate.reads[0].offset, 0u);
    EXPECT_TRUE(delegate.writes.empty());

    // Still serving.
    EXPECT_EQ(read(connectedCentral(), kInformationUuid), (Answer{0, {1, 2, 3}}));
}

class BluezWithoutLeManagers : public BluezPeripheralTest {
  protected:
    // options() has to be static, because it is called to build the argument for the base class,
    // before this object's members exist.
    BluezWithoutLeManagers() : BluezPeripheralTest(PrivateBus::Policy::open, options()) {}
    static BluezStandIn::Options options() {
        BluezStandIn::Options o;
        o.leManagers = false;
        return o;
    }
};

TEST_F(BluezWithoutLeManagers, IsUnsupported) {
    start();
    // The daemon is there, but without its LE managers there is nothing to register with, so the
    // result is the same state as with no daemon.
    ASSERT_TRUE(waitForState(State::unsupported));
    EXPECT_EQ(delegate.states, std::vector<State>{State::unsupported});
}

class BluezWithStartNotify : public BluezPeripheralTest {
  protected:
    BluezWithStartNotify() : BluezPeripheralTest(PrivateBus::Policy::open, options()) {}
    static BluezStandIn::Options options() {
        BluezStandIn::Options o;
        o.acquireNotify = false;
        return o;
    }
};

TEST_F(BluezWithStartNotify, StopNotifyEndsEveryCentral) {
    startPoweredOn();
    const auto phone = connectedCentral();
    const auto watch = connectedCentral();
    standIn.subscribe(phone, kPresenceUuid);
    standIn.subscribe(watch, kPresenceUuid);
    write(phone, {0x04});
    write(watch, {0x04});
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.writes.size() == 2; }));
    // With no socket to close, the end of the subscriptions has to arrive as a StopNotify call,
    // and both centrals are still reported.
    standIn.unsubscribe(phone, kPresenceUuid);
    standIn.unsubscribe(watch, kPresenceUuid);
    ASSERT_TRUE(runUntil(queue, [&] { return delegate.unsubscribed.size() == 2; }));
    EXPECT_NE(delegate.unsubscribed[0].first, delegate.unsubscribed[1].first);
    // Confirms that the call was really made, so that the reports above cannot have come by
    // another route.
    const auto& log = standIn.log();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.starts_with("StopNotify"); }),
              log.end());
}

class BluezDenied : public BluezPeripheralTest {
  protected:
    BluezDenied() : BluezPeripheralTest(PrivateBus::Policy::denyBluez) {}
};

TEST_F(BluezDenied, AccessDeniedIsUnauthorized) {
    start();
    // A bus that refuses access is told apart from a missing daemon, which would read as
    // unsupported.
    ASSERT_TRUE(waitForState(State::unauthorized));
    EXPECT_EQ(delegate.states, std::vector<State>{State::unauthorized});
}

TEST(BluezPeripheralNoBus, WithoutABusItIsUnsupported) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the old
    // pointer only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nivlet-test-bus", 1);
    ManualQueue queue;
    RecordingDelegate delegate;
    auto manager = makeBluezPeripheral(delegate, queue);
    delegate.manager = manager.get();
    // With no bus there is no other side to wait for, so running the queue dry is enough to
    // deliver the single state.
    queue.runUntilIdle();
    EXPECT_EQ(delegate.states, std::vector<State>{State::unsupported});
    // Set and unset are restored differently, since an empty address is not the same as none.
    // Later tests in the process see the environment again as it was.
    if (old) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

TEST(BluezStandInGuard, RefusesToRunOnAnyBusButThePrivateOne) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
    ManualQueue queue;
    EXPECT_THROW(BluezStandIn standIn(queue), std::runtime_error);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_THROW(BluezStandIn standIn(queue), std::runtime_error);
}

}  // namespace
}  // namespace nivlet
