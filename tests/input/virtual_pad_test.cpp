/*
 * Checks the path from buttons and sticks to the 11-byte reports a device receives, and what the
 * pad does when that device is refused, slow or absent. Tests drive a VirtualPad through
 * PadFixture, whose fake device stores what arrives in a shared HidRecord. A press() that changes
 * the state sends by itself, while setSticks() waits for send(). Delivery happens apart from the
 * caller, so a test calls finish() or waitForReports() before it counts reports, and f.pad is null
 * after finish().
 */
#include "input/virtual_pad.h"

#include <gtest/gtest.h>

#include "support/fake_hid_device.h"

namespace nivlet {
namespace {

using B = GamepadButton;

Bytes bytes(const GamepadReport& r) {
    return Bytes(r.begin(), r.end());
}

// A pad over a fake device; finish() destroys the pad, which delivers everything queued.
struct PadFixture {
    // Declared before pad because the constructor hands it to the factory, and members are
    // initialised in declaration order. Shared ownership keeps it readable after the pad is
    // destroyed.
    std::shared_ptr<HidRecord> record = std::make_shared<HidRecord>();
    std::unique_ptr<VirtualPad> pad;

    explicit PadFixture(bool refuse = false)
        : pad(std::make_unique<VirtualPad>(fakeHidFactory(record, refuse))) {}
    std::vector<Bytes> finish() {
        pad.reset();
        return record->snapshot();
    }
};

TEST(GamepadButton, RawValuesAndReportBits) {
    const struct {
        std::uint16_t raw;
        B button;
        std::optional<int> bit;
    } kCases[] = {
        {0, B::a, 0},      {1, B::b, 1},      {2, B::x, 2},       {3, B::y, 3},
        {4, B::l1, 4},     {5, B::r1, 5},     {6, B::select, 8},  {7, B::start, 9},
        {8, B::guide, 12}, {9, B::l3, 10},    {10, B::r3, 11},    {11, B::up, {}},
        {12, B::down, {}}, {13, B::left, {}}, {14, B::right, {}}, {15, B::l2, 6},
        {16, B::r2, 7},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(gamepadButton(c.raw), c.button) << c.raw;
        EXPECT_EQ(reportBit(c.button), c.bit) << c.raw;
        EXPECT_EQ(isDpad(c.button), !c.bit.has_value()) << c.raw;

        // Pressed alone, the button shows exactly in its bit (or the hat).
        PadFixture f;
        f.pad->press(c.button, true);
        const GamepadReport r = f.pad->report();
        // The button bits are little-endian across bytes 0 and 1: guide, bit 12, gives r[1] = 0x10
        // and so 0x1000.
        const std::uint16_t bits = static_cast<std::uint16_t>(r[0] | (r[1] << 8));
        EXPECT_EQ(bits, c.bit ? 1u << *c.bit : 0u) << c.raw;
        // 8 is the centred hat. A d-pad button has no bit and moves the hat to 0–7 instead, so
        // both sides are false for it.
        EXPECT_EQ(r[2] == 8, c.bit.has_value()) << c.raw;
    }
    EXPECT_FALSE(gamepadButton(17));
    EXPECT_FALSE(gamepadButton(0xFFFF));
}

// Opposite directions cancel, so up + down + left reads as left alone (6) and all four read as
// centred (8).
TEST(GamepadHat, EveryDpadCombination) {
    const struct {
        std::set<B> held;
        std::uint8_t hat;
    } kCases[] = {
        {{}, 8},
        {{B::up}, 0},
        {{B::up, B::right}, 1},
        {{B::right}, 2},
        {{B::down, B::right}, 3},
        {{B::down}, 4},
        {{B::down, B::left}, 5},
        {{B::left}, 6},
        {{B::up, B::left}, 7},
        {{B::up, B::down}, 8},
        {{B::left, B::right}, 8},
        {{B::up, B::left, B::right}, 0},
        {{B::down, B::left, B::right}, 4},
        {{B::up, B::down, B::left}, 6},
        {{B::up, B::down, B::right}, 2},
        {{B::up, B::down, B::left, B::right}, 8},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(hatValue(c.held), c.hat) << c.held.size();
    }
}

TEST(VirtualPad, DpadPressesReachTheDeviceAsHatValues) {
    PadFixture f;
    f.pad->press(B::up, true);
    f.pad->press(B::right, true);
    f.pad->press(B::left, true);
    f.pad->press(B::up, false);
    f.pad->press(B::right, false);
    f.pad->press(B::left, false);
    std::vector<std::uint8_t> hats;
    for (const auto& r : f.finish()) {
        ASSERT_EQ(r.size(), 11u);
        hats.push_back(r[2]);
    }
    // Up + right + left is up; left + right alone cancel out.
    EXPECT_EQ(hats, (std::vector<std::uint8_t>{0, 1, 0, 8, 6, 8}));
}

TEST(VirtualPad, ReportBytes) {
    PadFixture f;
    f.pad->press(B::a, true);
    f.pad->setSticks({1000, -1000, 0, 0});
    f.pad->send();
    // Two bytes of buttons and one of hat come before four signed 16-bit axes, low byte first:
    // 1000 is 0x03e8 and appears as e803, −1000 is 0xfc18 and appears as 18fc.
    EXPECT_EQ(toHex(bytes(f.pad->report())), "010008e80318fc00000000");
    f.pad->press(B::a, false);
    f.pad->press(B::l2, true);
    f.pad->press(B::guide, true);
    f.pad->setSticks({-32768, 32767, -32768, -1});
    f.pad->send();
    const auto reports = f.finish();
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(toHex(reports[0]), "0100080000000000000000");
    EXPECT_EQ(toHex(reports[1]), "010008e80318fc00000000");
    // l2 (bit 6) gives 40 in the first byte and guide (bit 12) gives 10 in the second. −32768 is
    // sent as −32767, hence 0180.
    EXPECT_EQ(toHex(reports[5]), "4010080180ff7f0180ffff");
}

TEST(VirtualPad, SendsOnlyChangedReports) {
    PadFixture f;
    f.pad->setSticks({5, 6, 7, 8});
    f.pad->send();
    f.pad->setSticks({5, 6, 7, 8});
    f.pad->send();
    f.pad->press(B::x, false);  // releasing what is not held changes nothing
    f.pad->press(B::down, false);
    // −32768 and −32767 are the same report.
    f.pad->setSticks({-32768, 0, 0, 0});
    f.pad->send();
    f.pad->setSticks({-32767, 0, 0, 0});
    f.pad->send();
    const auto reports = f.finish();
    // The two changes are the first stick setting and the move to −32768. What counts is the
    // finished report, not the raw sticks, so −32767 adds nothing.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(toHex(reports[1]), "0000080180000000000000");
    EXPECT_EQ(f.record->created, 1);
}

// With no device yet, reset() must not call the factory, so created stays 0 and failed() stays
// false.
TEST(VirtualPad, ResetBeforeAnyReportCreatesNothing) {
    PadFixture f;
    f.pad->reset();
    f.pad->reset();
    EXPECT_FALSE(f.pad->hasDevice());
    EXPECT_FALSE(f.pad->failed());
    EXPECT_TRUE(f.finish().empty());
    EXPECT_EQ(f.record->created, 0);
    EXPECT_TRUE(f.record->properties.empty());
}

TEST(VirtualPad, ResetLetsGoOfEverythingOnceTheDeviceExists) {
    PadFixture f;
    f.pad->press(B::start, true);
    f.pad->press(B::left, true);
    f.pad->setSticks({100, 200, 300, 400});
    f.pad->send();
    f.pad->reset();
    EXPECT_EQ(f.pad->buttons(), 0);
    EXPECT_TRUE(f.pad->dpad().empty());
    EXPECT_EQ(f.pad->sticks(), Sticks{});
    f.pad->reset();  // already centred: nothing more
    const auto reports = f.finish();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(toHex(reports.back()), "0000080000000000000000");
}

// The first press calls the factory and is refused. The later press, send() and reset() must leave
// refusals at 1.
TEST(VirtualPad, FailedCreationIsNeverRetried) {
    PadFixture f(/*refuse=*/true);
    f.pad->press(B::a, true);
    EXPECT_TRUE(f.pad->failed());
    EXPECT_FALSE(f.pad->last());
    f.pad->press(B::b, true);
    f.pad->setSticks({1, 2, 3, 4});
    f.pad->send();
    f.pad->reset();
    EXPECT_EQ(f.record->refusals, 1);
    EXPECT_FALSE(f.pad->hasDevice());
}

TEST(VirtualPad, EmptyFactoryMeansNoDevice) {
    VirtualPad pad{HidDeviceFactory{}};
    pad.press(B::a, true);
    EXPECT_TRUE(pad.failed());
    EXPECT_FALSE(pad.hasDevice());
}

TEST(VirtualPad, DeviceGetsTheDescriptorAndProperties) {
    PadFixture f;
    f.pad->press(B::y, true);
    f.finish();
    ASSERT_EQ(f.record->properties.size(), 1u);
    const HidDeviceProperties& p = f.record->properties[0];
    EXPECT_EQ(p.name, "Nivlet Gamepad");
    EXPECT_EQ(p.manufacturer, "Nivlet");
    EXPECT_EQ(p.vendor, 0u);
    EXPECT_EQ(p.product, 0u);
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.uniqueId, "app.nivlet.Nivlet.gamepad");
    ASSERT_EQ(p.descriptor.size(), 74u);
    // Adjacent literals join into one string before the comparison. The last break falls inside a
    // byte (…810 + 2c0), so the pieces cannot be edited as separate runs of whole bytes.
    EXPECT_EQ(toHex(p.descriptor),
              "05010905a1010509190129101500250175019510810205010939150025073500463b016514"
              "750495018142650045007504950181030930093109320935160180"
              "26ff7f75109504810"
              "2c0");
    EXPECT_EQ(f.record->destroyed, 1);
}

TEST(VirtualPad, DeliversEveryReportInOrderAfterActivation) {
    PadFixture f;
    {
        std::lock_guard lock(f.record->mutex);
        f.record->gateOpen = false;  // the device is slow: the first report holds it up
    }
    // Must not exceed what the pad can queue while the gate is shut, or a send would be refused
    // and last() would differ from report().
    constexpr int kReports = 2000;
    for (int i = 1; i <= kReports; ++i) {
        f.pad->setSticks({static_cast<std::int16_t>(i), 0, 0, static_cast<std::int16_t>(-i)});
        f.pad->send();  // never waits for the device
        EXPECT_EQ(f.pad->last(), f.pad->report());
    }
    // Opened before finish(), because destroying the pad delivers the queue and the device is held
    // up while the gate is shut.
    f.record->openGate();
    const auto reports = f.finish();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kReports));
    for (int i = 0; i < kReports; ++i) {
        const auto x = static_cast<std::int16_t>(reports[i][3] | (reports[i][4] << 8));
        ASSERT_EQ(x, i + 1) << "report " << i;
    }
    EXPECT_TRUE(f.record->activatedBeforeFirstReport);
    EXPECT_EQ(f.record->destroyed, 1);
}

TEST(VirtualPad, AFullBacklogKeepsTheStateForTheNextSend) {
    PadFixture f;
    {
        std::lock_guard lock(f.record->mutex);
        f.record->gateOpen = false;
    }
    f.pad->setSticks({1, 0, 0, 0});
    f.pad->send();
    // Once the device holds report 1, that report no longer takes a place in the backlog, so
    // exactly kBacklog more fit.
    ASSERT_TRUE(f.record->waitForReports(1));  // the device holds report 1
    for (std::size_t i = 0; i < VirtualPad::kBacklog; ++i) {
        f.pad->setSticks({static_cast<std::int16_t>(2 + i), 0, 0, 0});
        f.pad->send();
    }
    const auto lastQueued = f.pad->last();
    f.pad->setSticks({-5, 0, 0, 0});
    f.pad->send();
    EXPECT_EQ(f.pad->last(), lastQueued) << "a refused report is not the last one sent";
    f.record->openGate();
    ASSERT_TRUE(f.record->waitForReports(1 + VirtualPad::kBacklog));
    // The refusal left last() at the last queued report, so −5 still counts as a change. The total
    // is the held report, kBacklog queued ones and this one.
    f.pad->send();  // same state, not yet sent: goes now
    const auto reports = f.finish();
    ASSERT_EQ(reports.size(), VirtualPad::kBacklog + 2);
    EXPECT_EQ(toHex(reports.back()), "000008fbff000000000000");
}

TEST(VirtualPad, ARefusedReportDoesNotStopTheNext) {
    PadFixture f;
    // The refused report is still recorded, so both presses are counted.
    f.record->refuseFirst = true;
    f.pad->press(B::a, true);
    f.pad->press(B::b, true);
    EXPECT_EQ(f.finish().size(), 2u);
}

// The answer is as long as asked but at most the 11 bytes of a report: 10 gives 10, 4096 gives 11.
TEST(GamepadRequests, GetReportIsZerosSetReportIsAccepted) {
    GamepadRequests requests;
    for (const std::size_t n : {0u, 1u, 10u, 11u, 12u, 64u, 4096u}) {
        EXPECT_EQ(requests.getReport(HidReportType::feature, 0, n),
                  Bytes(std::min<std::size_t>(n, 11), 0))
            << n;
    }
    EXPECT_EQ(requests.getReport(HidReportType::input, 3, 100), Bytes(11, 0));
    EXPECT_TRUE(requests.setReport(HidReportType::output, 0, Bytes{1, 2, 3}));
    EXPECT_TRUE(requests.setReport(HidReportType::feature, 1, Bytes{}));
}

}  // namespace
}  // namespace nivlet
