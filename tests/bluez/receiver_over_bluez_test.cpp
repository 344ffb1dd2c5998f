// The receiver behind the BlueZ adapter, driven by centrals of the stand-in.
#include <gtest/gtest.h>

#include "bluez_support.h"
#include "platform/bluez/bluez_peripheral.h"
#include "support/private_bus.h"
#include "support/receiver_harness.h"
#include "support/test_remote.h"

namespace nivlet {
namespace {

using Answer = BluezStandIn::Answer;

Frame frame(std::uint32_t session, std::uint16_t tick) {
    Frame f;
    f.session = session;
    f.tick = tick;
    f.pointer = PointerTotals{};
    return f;
}

class ReceiverOverBluez : public ::testing::Test {
  protected:
    // The stand-in owns org.bluez before the receiver looks for it.
    ReceiverOverBluez() : standIn(standInQueue) {
        // The receiver prints while it starts, so the capture begins before it is built and ends
        // once the first advertisement is up. That keeps this line out of what a test captures
        // later.
        testing::internal::CaptureStdout();
        h.emplace(std::vector<Rect>{Rect{0, 0, 1920, 1080}},
                  [](Receiver::Deps& d, Receiver::Options&) {
                      d.makeManager = [](Receiver& r) { return makeBluezPeripheral(r, r.queue()); };
                      d.computerName = [] { return std::optional<std::string>("Sofa Side"); };
                  });
        EXPECT_TRUE(run([&] { return !standIn.advertisements().empty(); }));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Advertising. Open Nivlet on your iPhone or Apple Watch.\n");
    }

    // Both queues are pumped together because a request from one side is answered by work on the
    // other; pumping one alone would leave it waiting until the time limit.
    bool run(const std::function<bool()>& done) {
        return runUntil({&h->queue, &standInQueue}, done);
    }

    BluezStandIn::Central phone() {
        const auto c = standIn.addCentral();
        standIn.connect(c);
        standIn.subscribe(c, kPresenceUuid);
        return c;
    }

    // A failed ASSERT_TRUE leaves this helper only, not the calling test, but it keeps the code
    // below from reading an absent answer.
    void write(BluezStandIn::Central c, const Bytes& value) {
        auto a = answer({&h->queue, &standInQueue},
                        [&](auto done) { standIn.write(c, kInputUuid, value, 0, done); });
        ASSERT_TRUE(a);
        EXPECT_EQ(a->code, 0);
    }

    PrivateBus bus;
    ManualQueue standInQueue;
    BluezStandIn standIn;
    std::optional<ReceiverHarness> h;
};

TEST_F(ReceiverOverBluez, ALongReadGetsTheWholeHostInfoInMtuSizedSteps) {
    const auto c = phone();
    auto a = answer({&h->queue, &standInQueue},
                    [&](auto done) { standIn.readLong(c, kInformationUuid, done); });
    ASSERT_TRUE(a);
    ASSERT_EQ(a->code, 0);
    const auto info = HostInfo::decode(a->value);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Sofa Side");
    EXPECT_EQ(info->key, h->receiver->key());
    // The name "Sofa Side" takes 9 bytes on top of 38 for the rest, 47 in all.
    EXPECT_EQ(a->value.size(), 38u + 9u);
    // A step at offset 44 leaves 3 of the 47 bytes, so finding it in the log shows that the value
    // was read in pieces to its end.
    const auto& log = standIn.log();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) { return l.ends_with("offset 44"); }),
              log.end());
    EXPECT_EQ(standIn.advertisements().at(0).localName, "Sofa Side");
}

TEST_F(ReceiverOverBluez, FramesMakeSessionsThatEndWhenTheCentralLeaves) {
    const auto first = phone();
    const auto second = phone();
    write(first, encodeFrame(frame(11, 1)));
    write(first, encodeFrame(frame(12, 1)));
    write(second, encodeFrame(frame(13, 1)));
    auto p = h->probe();
    // The first central holds two sessions, 11 and 12, and the second holds 13, so a session
    // belongs to a central without being the only one it may have.
    ASSERT_TRUE(run([&] { return p.sessions().size() == 3; }));
    EXPECT_EQ(p.sessions().at(11).central, centralIdentifier(standIn.devicePath(first)));
    EXPECT_EQ(p.sessions().at(13).central, centralIdentifier(standIn.devicePath(second)));

    standIn.disconnect(first);
    // One disconnect ends both sessions of the first central, taking the count from 3 to 1.
    ASSERT_TRUE(run([&] { return p.sessions().size() == 1; }));
    EXPECT_TRUE(p.sessions().contains(13));
}

TEST_F(ReceiverOverBluez, PowerOffRetiresBluetoothSessionsAndPowerOnAdvertisesAgain) {
    const auto c = phone();
    write(c, encodeFrame(frame(21, 1)));
    auto p = h->probe();
    ASSERT_TRUE(run([&] { return p.sessions().contains(21); }));

    testing::internal::CaptureStdout();
    standIn.setPowered(false);
    ASSERT_TRUE(run([&] { return p.sessions().empty(); }));
    standIn.setPowered(true);
    // The fixture's start made the first registration, so waiting for a count of 2 tells the new
    // one from the old.
    ASSERT_TRUE(run([&] { return standIn.advertisementsRegistered() == 2; }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bluetooth not ready (state 1). Turn it on / allow access.\n"
              "Bluetooth not ready (state 4). Turn it on / allow access.\n"
              "Bluetooth not ready (state 1). Turn it on / allow access.\n"
              "Advertising. Open Nivlet on your iPhone or Apple Watch.\n");
}

}  // namespace
}  // namespace nivlet
