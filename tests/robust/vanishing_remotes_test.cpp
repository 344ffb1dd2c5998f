// A remote that holds a key, a button and a drag and then goes away, every way it can:
// nothing may stay down on the real X server. The receiver runs on the manual clock with
// its real Wi-Fi socket, the XTest sink and the BlueZ adapter, facing a BlueZ stand-in on a
// private bus; the X server (Xvfb) and the bus run on their own, so every read of the
// server's state waits for a round trip, and Bluetooth waits (bounded) for the bus.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <bit>
#include <chrono>
#include <functional>
#include <string>

#include "base/manual_queue.h"
#include "link/ble_service.h"
#include "link/frame_encoder.h"
#include "platform/bluez/bluez_peripheral.h"
#include "platform/x11/x11_sink.h"
#include "support/bluez_stand_in.h"
#include "support/fakes.h"
#include "support/private_bus.h"
#include "support/receiver_harness.h"
#include "support/test_remote.h"
#include "support/x_recorder.h"
#include "support/x_sink_fixture.h"

namespace nivlet {
namespace {

using test::XRecorder;

constexpr std::uint32_t kSession = 0x51;
constexpr std::uint32_t kOtherSession = 0x52;
constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kShift = 56;
// What the Parts allow, measured from the remote's last frame: held keys go after more
// than 2 s of silence, a Wi-Fi session after more than 10 s, both checked once a second
// by a frame loop that ticks every 0.25 s when idle.
constexpr double kKeySilenceLimit = 2 + 1 + 0.25;
constexpr double kSessionSilenceLimit = 10 + 1 + 0.25;

Bytes deviceInfo(const std::string& model) {
    const std::string json =
        R"({"model":")" + model + R"(","os":"18.0","battery":70,"charging":false,"name":"P"})";
    Bytes out{6};
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Describe, then press: a drag (left button), the right button, Shift and A.
std::vector<Bytes> describeAndHold() {
    return {deviceInfo("iPhone16,1"), commandPacket(7, 1), commandPacket(9, 1, 2),
            commandPacket(14, kShift, 1), commandPacket(14, kKeyA, 1)};
}

enum class Transport { wifi, bluetoothFrames, bluetoothPackets };

class VanishingRemote : public test::ReceiverOnXFixture {
  public:
    void SetUp() override {
        ReceiverOnXFixture::SetUp();
        if (!ready())
            return;
        // BlueZ is on the bus before the receiver looks for it.
        bus = std::make_unique<PrivateBus>();
        standIn = std::make_unique<BluezStandIn>(standInQueue);

        startReceiver([](Receiver::Deps& deps, Receiver::Options& options) {
            options.wifiPort = 0;  // a free port: tests run side by side
            deps.makeManager = [](Receiver& r) { return makeBluezPeripheral(r, r.queue()); };
        });
        ASSERT_TRUE(pumpUntil([&] { return !standIn->advertisements().empty(); }));
        ASSERT_NE(receiver->port(), 0);
        remote = std::make_unique<TestRemote>(receiver->key(), receiver->port());
        central = standIn->addCentral();
        standIn->connect(central);
        standIn->subscribe(central, kPresenceUuid);

        sink->postMouse(EventType::mouseMoved, {600, 400}, MouseButton::left, {}, 0);
        settle();
        ASSERT_TRUE(nothingHeld());
    }

    // Runs what is queued here and on the stand-in's side, the socket and the bus
    // included, until |done| holds; waits for the bus between rounds, at most |seconds| of
    // real time. Virtual time does not move.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (int round = 0; round < 3; ++round) {
                queue.runUntilIdle();
                standInQueue.runUntilIdle();
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            queue.waitForReadable(0.005);
            standInQueue.waitForReadable(0.005);
        }
    }

    // One write of the input characteristic by the central, answered (by BlueZ itself:
    // the input characteristic takes writes without response).
    void write(Bytes value) {
        std::optional<BluezStandIn::Answer> answer;
        standIn->write(central, kInputUuid, std::move(value), 0,
                       [&](BluezStandIn::Answer a) { answer = std::move(a); });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->code, 0);
    }

    // |packets| over |transport|: as the events of one frame from the Wi-Fi remote of
    // |session| or from the central, or as the central's packets outside frames.
    void send(Transport transport, std::vector<Bytes> packets, std::uint32_t session = kSession) {
        if (transport == Transport::bluetoothPackets) {
            for (auto& p : packets) write(std::move(p));
        } else {
            Frame f;
            f.session = session;
            f.tick = tick++;
            for (auto& p : packets) f.events.push_back({rseq++, PointerTotals{}, std::move(p)});
            if (transport == Transport::wifi) {
                remote->send(f, ++sequence);
            } else {
                write(encodeFrame(f));
            }
        }
        settle();
    }

    // Virtual time in steps, so that the server keeps up with what each tick posts.
    void runFor(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            queue.advance(0.05);
            settle();
        }
    }

    int keysDown() {
        settle();
        int n = 0;
        for (char k : recorder->keymap()) n += std::popcount(static_cast<unsigned char>(k));
        return n;
    }
    unsigned buttonsDown() {
        settle();
        return recorder->buttons();
    }
    bool nothingHeld() { return keysDown() == 0 && buttonsDown() == 0; }

    // The remote holds a drag, the right button, Shift and A, as the X server sees it.
    // Bluetooth writes are answered before our side has read them, hence the wait.
    void hold(Transport transport) {
        send(transport, describeAndHold());
        ASSERT_TRUE(pumpUntil([&] {
            return keysDown() == 2 && buttonsDown() == (Button1Mask | Button3Mask);
        })) << keysDown()
            << " keys, buttons " << buttonsDown();
        ASSERT_TRUE(ReceiverProbe(*receiver).activeID());
    }

    ManualQueue standInQueue;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<BluezStandIn> standIn;
    std::unique_ptr<TestRemote> remote;
    BluezStandIn::Central central = 0;
    std::uint16_t tick = 1;
    std::uint16_t rseq = 1;
    std::uint32_t sequence = 0;
};

TEST_F(VanishingRemote, WiFiSilenceLetsKeysGoAfterTwoSecondsAndEverythingWithTheSession) {
    hold(Transport::wifi);
    runFor(kKeySilenceLimit);
    EXPECT_EQ(keysDown(), 0);
    runFor(kSessionSilenceLimit - kKeySilenceLimit);
    EXPECT_TRUE(ReceiverProbe(*receiver).sessions().empty());
    EXPECT_EQ(keysDown(), 0);
    EXPECT_EQ(buttonsDown(), 0u);
    EXPECT_EQ(live->phase.get(), Live::Phase::idle);
}

TEST_F(VanishingRemote, BluetoothSilenceLetsKeysGoAfterTwoSeconds) {
    for (Transport transport : {Transport::bluetoothFrames, Transport::bluetoothPackets}) {
        SCOPED_TRACE(transport == Transport::bluetoothFrames ? "frames" : "packets");
        hold(transport);
        runFor(kKeySilenceLimit);
        EXPECT_EQ(keysDown(), 0);
        // Bluetooth sessions are not dropped for silence; the central's leaving ends them.
        standIn->disconnect(central);
        EXPECT_TRUE(pumpUntil([&] { return nothingHeld(); }));
        standIn->connect(central);
        standIn->subscribe(central, kPresenceUuid);
    }
}

// Leaving at once: nothing may be left down once the queues have run what followed (and
// the bus has carried it), with no virtual time passing.
struct Departure {
    const char* name;
    Transport holder;
    std::function<void(VanishingRemote&)> leave;
};

void PrintTo(const Departure& d, std::ostream* os) {
    *os << d.name;
}

const Departure kDepartures[] = {
    {"CentralDisconnects", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.standIn->disconnect(t.central); }},
    {"CentralThatWroteOnlyPacketsDisconnects", Transport::bluetoothPackets,
     [](VanishingRemote& t) { t.standIn->disconnect(t.central); }},
    {"CentralUnsubscribes", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.standIn->unsubscribe(t.central, kPresenceUuid); }},
    {"CentralsDeviceGoesAway", Transport::bluetoothPackets,
     [](VanishingRemote& t) { t.standIn->removeDevice(t.central); }},
    {"BluetoothTurnsOff", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.standIn->setPowered(false); }},
    {"BluetoothTurnsOffUnderAPacketWriter", Transport::bluetoothPackets,
     [](VanishingRemote& t) { t.standIn->setPowered(false); }},
    {"BluetoothDaemonStops", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.standIn->leave(); }},
    {"AnotherWiFiRemoteDescribesItself", Transport::wifi,
     [](VanishingRemote& t) { t.send(Transport::wifi, {deviceInfo("Watch7,1")}, kOtherSession); }},
    {"ABluetoothRemoteDescribesItself", Transport::wifi,
     [](VanishingRemote& t) { t.send(Transport::bluetoothPackets, {deviceInfo("Watch7,1")}); }},
    {"AWiFiRemoteDescribesItselfOverABluetoothOne", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.send(Transport::wifi, {deviceInfo("Watch7,1")}, kOtherSession); }},
    {"TheRemotePauses", Transport::wifi,
     [](VanishingRemote& t) { t.send(Transport::wifi, {commandPacket(5, 1)}); }},
    {"TheRemotePausesOverBluetooth", Transport::bluetoothPackets,
     [](VanishingRemote& t) { t.send(Transport::bluetoothPackets, {commandPacket(5, 1)}); }},
    {"TheUserPausesHere", Transport::wifi,
     [](VanishingRemote& t) { t.live->pausedHere.set(true); }},
    {"TheUserPausesHereOverBluetooth", Transport::bluetoothFrames,
     [](VanishingRemote& t) { t.live->pausedHere.set(true); }},
};

class Departing : public VanishingRemote, public ::testing::WithParamInterface<Departure> {};

TEST_P(Departing, LetsGoOfEverythingAtOnce) {
    hold(GetParam().holder);
    GetParam().leave(*this);
    EXPECT_TRUE(pumpUntil([&] { return nothingHeld(); }))
        << keysDown() << " keys and buttons " << buttonsDown() << " still down";
}

INSTANTIATE_TEST_SUITE_P(Remote, Departing, ::testing::ValuesIn(kDepartures),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace nivlet
