/*
 * Checks the Bluetooth side of a Receiver by playing the part of the centrals that connect to it.
 * The first tests call the plain functions that build the service table, the advertisement and the
 * information value. The others go through BleHarness, which has the receiver make a fake
 * peripheral manager. A test sends state changes, reads, writes and unsubscriptions into that
 * fake, then looks at what the fake recorded and, through the probe, at the receiver's sessions,
 * remotes and active id. Each test or table row that needs a receiver builds its own harness, so
 * none depends on what another left behind.
 */
#include "link/ble_service.h"

#include <gtest/gtest.h>

#include "support/fake_peripheral.h"
#include "support/receiver_harness.h"
#include "support/test_remote.h"

namespace nivlet {
namespace {

// Name-based ids are computed from the name, so the same device path gives the same id on every
// run, and the two paths give two distinct centrals.
const Uuid kPhone = Uuid::nameBased(Uuid{}, "/org/bluez/hci0/dev_11_22_33_44_55_66");
const Uuid kWatch = Uuid::nameBased(Uuid{}, "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF");

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Only the session and tick are set here. A test that needs content adds it to the result before
// encoding or delivering the frame.
Frame frame(std::uint32_t session, std::uint16_t tick) {
    Frame f;
    f.session = session;
    f.tick = tick;
    return f;
}

DeviceInfo phoneInfo() {
    return DeviceInfo{"iPhone15,2", "iOS 17", "Phone", 80, false, {}};
}

// A receiver whose peripheral manager is a fake, with a computer name the test sets.
struct BleHarness {
    // The adjust callback runs last, after the harness has put in its own hooks, so a test can
    // replace these as well as add others. The hooks capture this, so a BleHarness has to stay
    // where it was built.
    explicit BleHarness(std::function<void(Receiver::Deps&, Receiver::Options&)> adjust = {})
        : h({Rect{0, 0, 1920, 1080}}, [this, adjust](Receiver::Deps& d, Receiver::Options& o) {
              // Ownership of the fake goes out with the returned pointer, and the harness keeps
              // only a plain pointer to it. That pointer must not be used once the receiver has
              // let its manager go.
              d.makeManager = [this](Receiver& r) {
                  auto m = std::make_unique<FakePeripheralManager>(r);
                  fake = m.get();
                  return m;
              };
              // Reads the member at each call instead of copying it, so a test can change the name
              // after construction and see the effect in the next read or advertisement.
              d.computerName = [this] { return name; };
              if (adjust)
                  adjust(d, o);
          }) {}

    // The information value a central reads at offset 0.
    Bytes information() {
        // EXPECT is used because the ASSERT macros need a function returning void. A failed read
        // therefore gives an empty value, and a caller that indexes into the result should check
        // its size first.
        auto r = fake->read(kPhone, kInformationUuid);
        EXPECT_TRUE(r && r->result == AttResult::success && r->value);
        return r && r->value ? *r->value : Bytes{};
    }

    // Makes a Bluetooth session for |central| the way a write does, and describes it.
    Uuid bluetoothSession(std::uint32_t number, const Uuid& central) {
        // Delivering a first frame is what creates the session; at() throws if it did not. The
        // session has an id of its own, apart from the central's, and the description is stored
        // under that id. A test that also wants the central itself to be a remote must add a
        // second entry under the central's id.
        h.receiver->takeFrame(frame(number, 1), central);
        const Uuid id = probe().sessions().at(number).id;
        probe().remotes()[id] = phoneInfo();
        return id;
    }

    ReceiverProbe probe() { return h.probe(); }

    std::optional<std::string> name = std::string("Living Room");
    FakePeripheralManager* fake = nullptr;
    // Must stay the last member. Building it already runs the makeManager hook, which sets fake;
    // were fake declared after it, its nullptr initializer would run later and wipe the pointer
    // out.
    ReceiverHarness h;
};

// --- The table, the advertisement and the name ---

TEST(BleService, TableHasTheThreeCharacteristicsWithTheirRights) {
    // The expected ids are written out as text instead of using the shared constants, so an
    // accidental change to a constant fails here. The characteristics are compared by index, so
    // their order counts too.
    const GattService s = nivletService();
    EXPECT_EQ(s.uuid.text(), "6B1E0001-9F4C-4C2A-9B8E-3D2A1C0F5E01");
    EXPECT_TRUE(s.primary);
    ASSERT_EQ(s.characteristics.size(), 3u);
    EXPECT_EQ(
        s.characteristics[0],
        (GattCharacteristic{*Uuid::parse("6B1E0002-9F4C-4C2A-9B8E-3D2A1C0F5E01"), 0x0C, 0x08}));
    EXPECT_EQ(
        s.characteristics[1],
        (GattCharacteristic{*Uuid::parse("6B1E0003-9F4C-4C2A-9B8E-3D2A1C0F5E01"), 0x10, 0x01}));
    EXPECT_EQ(
        s.characteristics[2],
        (GattCharacteristic{*Uuid::parse("6B1E0004-9F4C-4C2A-9B8E-3D2A1C0F5E01"), 0x02, 0x04}));
}

TEST(BleService, NamesAreCutByWholeCharacters) {
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    const std::string threeByte = repeat("\xE2\x82\xAC", 20);  // 20 × "€"
    const std::string combined = repeat("e\xCC\x81", 20);      // 20 × e + combining acute
    const std::string flags =
        repeat("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 6);  // 6 × 🇫🇷, 8 bytes each
    // The two outputs have different limits: the advertised name is cut to 24 characters, the one
    // in the information value to 40 bytes. Twenty euro signs take 60 bytes, and 13 of them (39
    // bytes) fit where a 14th would need 42. Six flags take 48 bytes, and five fill the 40
    // exactly. A plain cut at 40 bytes would leave half a euro sign, or an e without its accent.
    const struct {
        const char* name;
        std::optional<std::string> in;
        std::string advertised;
        std::string info;
    } kCases[] = {
        {"30 characters", thirty, thirty.substr(0, 24), thirty},
        {"20 three-byte characters", threeByte, threeByte, threeByte.substr(0, 39)},
        {"a character of two code points stays whole", combined, combined, combined.substr(0, 39)},
        {"flags of two code points", flags, flags, flags.substr(0, 40)},
        {"no name", std::nullopt, "Mac", "Mac"},
        {"empty name", std::string(), "Mac", "Mac"},
        {"ill-formed bytes are replaced", std::string("Den\xFF"), "Den\xEF\xBF\xBD",
         "Den\xEF\xBF\xBD"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(nivletAdvertisement(c.in).localName, c.advertised) << c.name;
        EXPECT_EQ(HostInfo::make(false, 0, {}, {}, c.in).name, c.info) << c.name;
    }
    // Thirty accented letters are 60 code points and 90 bytes. Keeping 24 of them, 72 bytes, shows
    // that the count is of what a reader sees as characters.
    EXPECT_EQ(firstCharacters(repeat("e\xCC\x81", 30), 24), repeat("e\xCC\x81", 24));
    EXPECT_EQ(nivletAdvertisement(std::nullopt).serviceUuids, std::vector<Uuid>{kServiceUuid});
}

// Plain ASCII takes a shorter way than the rest; both count CR LF as one character.
TEST(BleService, FirstCharactersOfAsciiAndOfOtherText) {
    // Only CR followed by LF is one character: the reverse order counts as two, and in CR CR LF
    // the first CR stands alone. The last three rows hold a byte above 0x7F, so they cover the
    // general way, even where the cut falls before that byte. A count past the end returns the
    // whole text.
    const struct {
        std::string in;
        std::size_t count;
        std::string out;
    } kCases[] = {
        {"Den", 2, "De"},
        {"Den", 3, "Den"},
        {"Den", 9, "Den"},
        {"Den", 0, ""},
        {"", 3, ""},
        {"a\r\nb", 2, "a\r\n"},
        {"a\n\rb", 2, "a\n"},
        {"\r\r\n", 2, "\r\r\n"},
        {"a\r\n\xC3\xA9", 2, "a\r\n"},
        {"\xC3\xA9\r\nb", 2, "\xC3\xA9\r\n"},
        {"e\xCC\x81x", 1, "e\xCC\x81"},
    };
    for (const auto& c : kCases) {
        // PrintToString escapes control characters, so a failing row with CR or LF stays readable.
        EXPECT_EQ(firstCharacters(c.in, c.count), c.out)
            << testing::PrintToString(c.in) << " " << c.count;
    }
}

TEST(BleService, HostInfoLayoutWithThePortClosed) {
    std::array<std::uint8_t, 32> key{};
    // All 32 bytes differ, so a key copied one place off, or in reverse, would not compare equal.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
    // An address is passed although the port is 0, to show that it is left out. The fixed part is
    // then 38 bytes: five up to the end of the port, 32 of key and one address count. The name
    // takes the rest without a length of its own, so 38 + 3 gives 41.
    const Bytes v = HostInfo::make(false, 0, key, {{10, 0, 0, 2}}, std::string("Den")).encode();
    ASSERT_EQ(v.size(), 41u);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0x06);
    EXPECT_EQ(readU16(v, 3), 0);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), v.begin() + 5));
    EXPECT_EQ(v[37], 0);  // no addresses while the port is closed
    EXPECT_EQ(std::string(v.begin() + 38, v.end()), "Den");
}

TEST(BleService, HostInfoWithThePortOpenCarriesAtMostFourAddresses) {
    const std::vector<Ipv4Address> six{{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3},
                                       {10, 0, 0, 4}, {10, 0, 0, 5}, {10, 0, 0, 6}};
    // The first argument is the pad flag, not the state of the port; it accounts for the 0x07
    // below, where the closed case had 0x06. The port counts as open because its number is not 0.
    const HostInfo info = HostInfo::make(true, 47816, {}, six, std::string("Den"));
    const Bytes v = info.encode();
    // Six addresses go in and the first four come out, in order, at 4 bytes each. The fourth
    // starts at 38 + 3 × 4 = 50, and the name follows at 54.
    ASSERT_EQ(v.size(), 38u + 16u + 3u);
    EXPECT_EQ(v[2], 0x07);
    EXPECT_EQ(readU16(v, 3), 47816);
    EXPECT_EQ(v[37], 4);
    EXPECT_EQ((Bytes(v.begin() + 38, v.begin() + 42)), (Bytes{10, 0, 0, 1}));
    EXPECT_EQ((Bytes(v.begin() + 50, v.begin() + 54)), (Bytes{10, 0, 0, 4}));
    EXPECT_EQ(HostInfo::decode(v), info);
}

TEST(BleService, DecodingRefusesWhatIsNotAnInformationValue) {
    // An empty name becomes "Mac", so this value is 38 + 3 = 41 bytes long. That length matters
    // below: a count of one address needs 4 bytes after the fixed part, and only the 3 of the name
    // are there.
    Bytes good = HostInfo::make(false, 1, {}, {}, std::string()).encode();
    EXPECT_TRUE(HostInfo::decode(good));
    Bytes wrongFormat = good;
    wrongFormat[0] = 3;
    Bytes tooManyAddresses = good;
    tooManyAddresses[37] = 5;
    Bytes missingAddress = good;
    missingAddress[37] = 1;
    // 37 bytes stop just short of the address count, the last byte of the fixed part.
    EXPECT_FALSE(HostInfo::decode(Bytes(good.begin(), good.begin() + 37)));
    EXPECT_FALSE(HostInfo::decode(wrongFormat));
    EXPECT_FALSE(HostInfo::decode(tooManyAddresses));
    EXPECT_FALSE(HostInfo::decode(missingAddress));
}

// --- State changes ---

TEST(BleState, PoweringOnBuildsRegistersAndAdvertisesEachTime) {
    BleHarness b;
    // Set before powering on, because the name is read when the advertisement is made. It is
    // longer than 24 characters, so the advertised form must come out cut.
    b.name = "A living room with a very long name";
    testing::internal::CaptureStdout();
    b.fake->setState(PeripheralState::poweredOn);
    b.fake->setState(PeripheralState::poweredOff);
    b.fake->setState(PeripheralState::poweredOn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Advertising. Open Nivlet on your iPhone or Apple Watch.\n"
              "Bluetooth not ready (state 4). Turn it on / allow access.\n"
              "Advertising. Open Nivlet on your iPhone or Apple Watch.\n");
    // Services are removed on each powering on, before the table is added again. Without that, the
    // second round would leave the table registered twice.
    EXPECT_EQ(b.fake->removals, 2);
    EXPECT_EQ(b.fake->services, std::vector<GattService>{nivletService()});
    ASSERT_EQ(b.fake->advertisements.size(), 2u);
    EXPECT_EQ(b.fake->advertisements[1],
              (Advertisement{{kServiceUuid}, "A living room with a ver"}));
}

TEST(BleState, EveryStateButOnPrintsItsNumber) {
    BleHarness b;
    for (auto s :
         {PeripheralState::unknown, PeripheralState::resetting, PeripheralState::unsupported,
          PeripheralState::unauthorized, PeripheralState::poweredOff}) {
        // The test library allows one capture of stdout at a time, so each turn of the loop must
        // end its own before the next begins.
        testing::internal::CaptureStdout();
        b.fake->setState(s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bluetooth not ready (state " +
                                                              std::to_string(static_cast<int>(s)) +
                                                              "). Turn it on / allow access.\n");
    }
    EXPECT_TRUE(b.fake->advertisements.empty());
}

TEST(BleState, PowerOffDropsBluetoothButKeepsTheWiFiRemote) {
    BleHarness b;
    testing::internal::CaptureStdout();
    auto p = b.probe();
    // A Wi-Fi remote, active.
    b.h.receiver->takeFrame(frame(7, 1), std::nullopt);
    // A frame with no central is one that came over Wi-Fi. This is what later spares the session
    // when Bluetooth goes off.
    const Uuid wifi = p.sessions().at(7).id;
    p.remotes()[wifi] = phoneInfo();
    p.activeID() = wifi;
    // A phone on Bluetooth with a session and a packet written outside frames.
    const Uuid bt = b.bluetoothSession(8, kPhone);
    b.fake->write(kPhone, {0x04});
    p.remotes()[kPhone] = phoneInfo();

    b.fake->setState(PeripheralState::poweredOff);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(p.sessions().contains(7));
    EXPECT_FALSE(p.sessions().contains(8));
    // Erasing the session is not enough: its number must also be remembered as retired.
    EXPECT_TRUE(p.isRetired(8));
    EXPECT_EQ(p.activeID(), wifi);
    EXPECT_TRUE(p.remotes().contains(wifi));
    EXPECT_FALSE(p.remotes().contains(bt));
    EXPECT_FALSE(p.remotes().contains(kPhone));

    // The Wi-Fi session goes on.
    Frame next = frame(7, 2);
    next.pointer = PointerTotals{};
    b.h.receiver->takeFrame(next, std::nullopt);
    EXPECT_EQ(p.sessions().at(7).lastTick, 2);
    // The unchanged id proves that the old session took the frame. A session newly made from it
    // would show a last tick of 2 as well.
    EXPECT_EQ(p.sessions().at(7).id, wifi);
}

TEST(BleState, LowLatencyIsAskedOncePerCentralUntilItIsForgotten) {
    BleHarness b;
    testing::internal::CaptureStdout();
    b.fake->write(kPhone, {0x04});
    b.fake->write(kPhone, {0x04});
    b.fake->write(kWatch, {0x04});
    using L = FakePeripheralManager::LatencyRequest;
    EXPECT_EQ(b.fake->latencies,
              (std::vector<L>{{ConnectionLatency::low, kPhone}, {ConnectionLatency::low, kWatch}}));
    // Forgetting the phone clears the mark that it was already asked, so its next write asks
    // again, while the watch's does not: two requests become three. Powering off forgets the watch
    // as well, which brings the fourth.
    b.fake->unsubscribe(kPhone, kPresenceUuid);
    b.fake->write(kPhone, {0x04});
    b.fake->write(kWatch, {0x04});
    EXPECT_EQ(b.fake->latencies.size(), 3u);
    b.fake->setState(PeripheralState::poweredOff);
    b.fake->write(kWatch, {0x04});
    EXPECT_EQ(b.fake->latencies.size(), 4u);
    testing::internal::GetCapturedStdout();
}

// --- Reads ---

TEST(BleRead, OffsetsGiveTheTailOrAnError) {
    BleHarness b;
    const Bytes whole = b.information();
    ASSERT_EQ(whole.size(), 38u + 11u);
    EXPECT_EQ(std::string(whole.begin() + 38, whole.end()), "Living Room");

    auto at22 = b.fake->read(kPhone, kInformationUuid, 22);
    ASSERT_TRUE(at22);
    EXPECT_EQ(at22->result, AttResult::success);
    EXPECT_EQ(at22->value, Bytes(whole.begin() + 22, whole.end()));

    // An offset equal to the length is a success with an empty value, and only one past it is an
    // error. A central reading a long value in pieces may ask at exactly the end when the last
    // piece was a full one.
    auto atEnd = b.fake->read(kPhone, kInformationUuid, whole.size());
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd->result, AttResult::success);
    EXPECT_EQ(atEnd->value, Bytes{});

    auto beyond = b.fake->read(kPhone, kInformationUuid, whole.size() + 1);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->result, AttResult::invalidOffset);

    for (const Uuid& other : {kInputUuid, kPresenceUuid, kServiceUuid}) {
        auto r = b.fake->read(kPhone, other);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->result, AttResult::attributeNotFound);
    }
}

TEST(BleRead, EveryReadIsBuiltAfresh) {
    BleHarness b;
    b.name = std::nullopt;
    const Bytes first = b.information();
    EXPECT_EQ(std::string(first.begin() + 38, first.end()), "Mac");
    // Twenty euro signs are 60 bytes, cut to 39, so the second value differs from the first in
    // length as well as in text. A value kept from the first read would fail here.
    b.name = repeat("\xE2\x82\xAC", 20);
    const Bytes second = b.information();
    EXPECT_EQ(second.size(), 38u + 39u);
    const HostInfo info = *HostInfo::decode(second);
    EXPECT_EQ(info.key, b.h.receiver->key());
    EXPECT_FALSE(info.pad);
    EXPECT_EQ(info.port, 0);
}

TEST(BleRead, PadFlagFollowsTheVirtualGamepad) {
    // Accepts every report and does nothing with it; the flag needs only a device that the factory
    // could make.
    struct NullDevice : HidDevice {
        bool sendReport(ByteView) override { return true; }
    };
    BleHarness b([](Receiver::Deps& d, Receiver::Options&) {
        d.padFactory = [](const HidDeviceProperties&) { return std::make_unique<NullDevice>(); };
    });
    EXPECT_EQ(b.information()[2], 0x07);
}

TEST(BleRead, OpenPortOffersTheAddressesItIsGiven) {
    testing::internal::CaptureStdout();
    BleHarness b([](Receiver::Deps& d, Receiver::Options& o) {
        // Port 0 lets the system pick a free port, so the test cannot collide with one in use. The
        // information value must then carry the port actually opened, not the 0 from the options.
        o.openWiFi = true;
        o.wifiPort = 0;
        d.localAddresses = [] { return std::vector<Ipv4Address>{{192, 168, 1, 5}, {10, 1, 2, 3}}; };
    });
    testing::internal::GetCapturedStdout();
    ASSERT_NE(b.h.receiver->port(), 0);
    const HostInfo info = *HostInfo::decode(b.information());
    EXPECT_EQ(info.port, b.h.receiver->port());
    EXPECT_EQ(info.addresses, (std::vector<Ipv4Address>{{192, 168, 1, 5}, {10, 1, 2, 3}}));
    EXPECT_EQ(info.name, "Living Room");
}

// --- Writes ---

TEST(BleWrite, ChunksThatContinueAWriteAreJoined) {
    BleHarness b;
    Frame f = frame(21, 9);
    // Four different totals, so the check at the end shows that the bytes behind the split arrived
    // intact and in place.
    f.pointer = PointerTotals{1, 2, 3, 4};
    const Bytes wire = encodeFrame(f);
    const Bytes head(wire.begin(), wire.begin() + 10);
    const Bytes tail(wire.begin() + 10, wire.end());

    // The pieces are joined because both come from the same central and the second starts at
    // offset 10, just where the first ended.
    b.fake->write(
        {b.fake->writeRequest(kPhone, head), b.fake->writeRequest(kPhone, tail, head.size())});
    auto p = b.probe();
    ASSERT_TRUE(p.sessions().contains(21));
    EXPECT_EQ(p.sessions().at(21).central, kPhone);
    EXPECT_EQ(p.sessions().at(21).lastTick, 9);
    EXPECT_EQ(p.sessions().at(21).totals, (PointerTotals{1, 2, 3, 4}));
}

TEST(BleWrite, ChunksThatDoNotContinueStandAlone) {
    const struct {
        const char* name;
        Uuid secondCentral;
        // The type is unsigned, so minus one wraps round and the sum wraps back: with a first
        // chunk of 4 bytes the three rows give offsets 4, 3 and 5. The first row has the right
        // offset and fails on the central alone.
        std::size_t offsetDelta;  // added to the first chunk's length
    } kCases[] = {
        {"another central", kWatch, 0},
        {"offset short of the end", kPhone, static_cast<std::size_t>(-1)},
        {"offset past the end", kPhone, 1},
    };
    for (const auto& c : kCases) {
        BleHarness b;
        const Bytes wire = encodeFrame(frame(22, 3));
        const Bytes head(wire.begin(), wire.begin() + 4);
        const Bytes tail(wire.begin() + 4, wire.end());
        b.fake->write({b.fake->writeRequest(kPhone, head),
                       b.fake->writeRequest(c.secondCentral, tail, head.size() + c.offsetDelta)});
        // Neither piece is a whole frame by itself, so no session may appear, yet the batch still
        // gets its one answer.
        EXPECT_TRUE(b.probe().sessions().empty()) << c.name;
        EXPECT_EQ(b.fake->responses.size(), 1u) << c.name;
    }
}

TEST(BleWrite, ABatchIsTakenInOrderAndAnsweredOnce) {
    BleHarness b;
    // Ticks 0, 20000, 40000 are each newer than the one before; the other way round the
    // middle one would be stale and the last tick 0.
    std::vector<AttRequest> batch;
    // Ticks are 16 bits wide and compared by their wrapped difference. From 20000 to 40000 it is
    // 20000, under half the range, so newer. From 40000 back to 20000 it is 45536, so stale, while
    // from 40000 to 0 it is 25536 and newer again.
    for (std::uint16_t tick : {0, 20000, 40000}) {
        batch.push_back(b.fake->writeRequest(kPhone, encodeFrame(frame(5, tick))));
    }
    b.fake->write(batch);
    EXPECT_EQ(b.probe().sessions().at(5).lastTick, 40000);
    ASSERT_EQ(b.fake->responses.size(), 1u);
    // The single answer carries the handle of the first request and stands for the whole batch.
    EXPECT_EQ(b.fake->responses[0].handle, batch.front().handle);
    EXPECT_EQ(b.fake->responses[0].result, AttResult::success);
}

TEST(BleWrite, WhatIsNotAFrameOrPacketIsDroppedAndStillAnswered) {
    const struct {
        const char* name;
        std::vector<std::optional<Bytes>> values;
    } kCases[] = {
        {"single byte 0x80", {Bytes{0x80}}},
        {"single byte 0x81", {Bytes{0x81}}},
        {"single byte 0x04", {Bytes{0x04}}},
        {"empty write", {Bytes{}}},
        {"no value", {std::nullopt}},
        {"broken frame between two good ones",
         {encodeFrame(frame(1, 1)), Bytes{0x81, 2, 0, 0, 0, 1, 0, 9, 40},
          encodeFrame(frame(3, 1))}},
    };
    for (const auto& c : kCases) {
        BleHarness b;
        std::vector<AttRequest> batch;
        for (const auto& v : c.values) {
            // The request is made with an empty value and then overwritten, because a row may ask
            // for no value at all, which is not the same as an empty one.
            AttRequest r = b.fake->writeRequest(kPhone, {});
            r.value = v;
            batch.push_back(r);
        }
        b.fake->write(batch);
        ASSERT_EQ(b.fake->responses.size(), 1u) << c.name;
        EXPECT_EQ(b.fake->responses[0].handle, batch.front().handle) << c.name;
        EXPECT_EQ(b.fake->responses[0].result, AttResult::success) << c.name;
        auto p = b.probe();
        EXPECT_FALSE(p.sessions().contains(2)) << c.name;
        // Holds for the row with good frames too: a frame opens a session, but a remote is listed
        // only once it has described itself.
        EXPECT_TRUE(p.remotes().empty()) << c.name;
        EXPECT_FALSE(p.activeID()) << c.name;
    }
}

// A remote that writes bare packets holds Shift while its writes keep coming, and lets go
// of it once they stop, as a remote with a frame session would.
TEST(BleWrite, ABareRemoteIsHeardByItsWrites) {
    const struct {
        const char* name;
        double writeEvery;  // seconds between the writes that follow the press
        double writingFor;  // how long they keep coming
        bool stillHeld;     // Shift is still down at the end of the writes
    } kCases[] = {
        {"writes every quarter second", 0.25, 5, true},
        {"writes every 1.5 s", 1.5, 6, true},
        {"writes every 3 s fall silent in between", 3, 6, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BleHarness b;
        b.h.queue.advance(0);
        const Bytes shiftDown{14, 56, 0, 1, 0};
        b.fake->write(kPhone, shiftDown);  // the first command makes it the active remote
        ASSERT_EQ(b.probe().activeID(), kPhone);
        ASSERT_EQ(b.h.receiver->keyboard().heldKeys(), (std::vector<std::uint16_t>{56}));
        // The rows make 20, 4 and 2 writes. In the last one the gaps of 3 s exceed the two seconds
        // of allowed silence, so Shift is let go in the first gap, and the later moves do not
        // press it again. The small tolerance keeps the final write if the sum of steps is
        // rounded.
        for (double t = 0; t + c.writeEvery <= c.writingFor + 1e-9; t += c.writeEvery) {
            b.h.queue.advance(c.writeEvery);
            b.fake->write(kPhone, {8, 0, 0, 0, 0});  // a move of nothing: a write all the same
        }
        EXPECT_EQ(b.h.receiver->keyboard().heldKeys().empty(), !c.stillHeld);
        // Silent from here: released within the two seconds and the once-a-second check.
        b.h.queue.advance(3.3);
        EXPECT_TRUE(b.h.receiver->keyboard().heldKeys().empty());
    }
}

TEST(BleWrite, PacketsOutsideFramesComeFromTheCentral) {
    BleHarness b;
    testing::internal::CaptureStdout();
    // A device description written in two chunks, then a relative move.
    const std::string json =
        R"({"model":"iPhone15,2","os":"17.1","name":"Phone","battery":80,"charging":false})";
    // The leading 6 marks a device description, with the JSON text right behind it. The split
    // after 20 bytes falls inside the text, so neither chunk could be read alone.
    Bytes packet{6};
    packet.insert(packet.end(), json.begin(), json.end());
    const Bytes head(packet.begin(), packet.begin() + 20);
    const Bytes tail(packet.begin() + 20, packet.end());
    b.fake->write(
        {b.fake->writeRequest(kPhone, head), b.fake->writeRequest(kPhone, tail, head.size())});
    auto p = b.probe();
    ASSERT_TRUE(p.remotes().contains(kPhone));
    EXPECT_EQ(p.remotes().at(kPhone).model, "iPhone15,2");
    EXPECT_EQ(p.activeID(), kPhone);

    // Set before the move, since a relative motion starts from the cursor. The phone's 40 shifts
    // the goal by 10 points, from 500 to 510; had the watch's move counted too, it would stand at
    // 520.
    b.h.sink.location = {500, 500};
    b.fake->write(kPhone, {8, 40, 0, 0, 0});
    b.fake->write(kWatch, {8, 40, 0, 0, 0});  // not the active remote: no effect
    EXPECT_EQ(b.h.receiver->pointer().trackGoal(), (Point{510, 500}));

    // Unsubscribing forgets the central's own id too.
    b.fake->unsubscribe(kPhone, kPresenceUuid);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p.remotes().contains(kPhone));
    EXPECT_FALSE(p.activeID());
    // Work that the forgetting has put on the queue is run first, so that the phase is read in its
    // final state.
    b.h.queue.runUntilIdle();
    EXPECT_EQ(b.h.live->phase.get(), Live::Phase::idle);
}

TEST(BleWrite, AnEmptyBatchIsNotAnswered) {
    BleHarness b;
    // An answer quotes the handle of the first request, and here there is none to quote.
    b.fake->write(std::vector<AttRequest>{});
    EXPECT_TRUE(b.fake->responses.empty());
}

// --- Unsubscribe ---

TEST(BleUnsubscribe, RetiresEverySessionOfTheCentralAndForgetsIt) {
    BleHarness b;
    testing::internal::CaptureStdout();
    auto p = b.probe();
    const Uuid first = b.bluetoothSession(31, kPhone);
    const Uuid second = b.bluetoothSession(32, kPhone);
    const Uuid other = b.bluetoothSession(33, kWatch);
    p.remotes()[kPhone] = phoneInfo();
    // The active remote is one of those about to be forgotten, which forces a new choice. The
    // watch's session is the only described remote left, so it takes over; with nobody left the
    // active id would be empty.
    p.activeID() = second;

    b.fake->unsubscribe(kPhone, kPresenceUuid);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p.sessions().contains(31));
    EXPECT_FALSE(p.sessions().contains(32));
    EXPECT_TRUE(p.sessions().contains(33));
    EXPECT_FALSE(p.remotes().contains(first));
    EXPECT_FALSE(p.remotes().contains(second));
    EXPECT_FALSE(p.remotes().contains(kPhone));
    EXPECT_TRUE(p.remotes().contains(other));
    EXPECT_EQ(p.activeID(), other);
}

}  // namespace
}  // namespace nivlet
