// A remote that holds a key, a button and a drag and then goes away, every way it can:
// nothing may stay down on the real X server. The receiver runs on the manual clock with
// its real Wi-Fi socket and the XTest sink; the X server (Xvfb) runs on its own, so every
// read of its state waits for a round trip first.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

#include <bit>
#include <functional>
#include <string>

#include "base/manual_queue.h"
#include "link/ble_service.h"
#include "platform/x11/x11_sink.h"
#include "support/fake_peripheral.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"
#include "support/test_remote.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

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

Bytes command(std::uint8_t kind, std::uint16_t a = 0, std::int16_t b = 0) {
    Bytes out{kind};
    appendU16(out, a);
    appendU16(out, static_cast<std::uint16_t>(b));
    return out;
}

Bytes deviceInfo(const std::string& model) {
    const std::string json =
        R"({"model":")" + model + R"(","os":"18.0","battery":70,"charging":false,"name":"P"})";
    Bytes out{6};
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Describe, then press: a drag (left button), the right button, Shift and A.
std::vector<Bytes> describeAndHold() {
    return {deviceInfo("iPhone16,1"), command(7, 1), command(9, 1, 2), command(14, kShift, 1),
            command(14, kKeyA, 1)};
}

enum class Transport { wifi, bluetoothFrames, bluetoothPackets };

class VanishingRemote : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        xvfb = test::Xvfb::start("1920x1080x24", 10, &why);
        if (!xvfb)
            GTEST_SKIP() << "Xvfb cannot start here: " << why;
        recorder = XRecorder::open(xvfb->display(), &why);
        ASSERT_TRUE(recorder) << why;
        sink = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str());
        ASSERT_TRUE(sink);

        startReceiver();
    }

    // A fresh Live and receiver (its Wi-Fi socket, a Bluetooth manager) on the same sink.
    void startReceiver() {
        receiver.reset();
        live.reset();
        manager = nullptr;
        live = Live::create(platform, defaults, queue);
        Receiver::Deps deps{live, queue, queue, *sink, displays, defaults};
        deps.wifiPort = 0;  // a free port: tests run side by side
        deps.makeManager = [this](Receiver& r) {
            auto m = std::make_unique<FakePeripheralManager>(r);
            manager = m.get();
            return m;
        };
        receiver = Receiver::create(std::move(deps));
        queue.runUntilIdle();
        ASSERT_NE(receiver->port(), 0);
        ASSERT_TRUE(manager);
        manager->setState(PeripheralState::poweredOn);
        remote = std::make_unique<TestRemote>(receiver->key(), receiver->port());

        sink->postMouse(EventType::mouseMoved, {600, 400}, MouseButton::left, {}, 0);
        settle();
        ASSERT_TRUE(nothingHeld());
    }

    void TearDown() override {
        receiver.reset();  // lets go of what it holds while the sink is still there
        sink.reset();
    }

    // One frame carrying |packets| as events, over |transport| from the remote of |session|
    // (Wi-Fi) or |central| (Bluetooth).
    void send(Transport transport, std::vector<Bytes> packets, std::uint32_t session = kSession) {
        if (transport == Transport::bluetoothPackets) {
            for (auto& p : packets) manager->write(central, std::move(p));
        } else {
            Frame f;
            f.session = session;
            f.tick = tick++;
            for (auto& p : packets) f.events.push_back({rseq++, PointerTotals{}, std::move(p)});
            if (transport == Transport::wifi) {
                remote->send(f, ++sequence);
            } else {
                manager->write(central, encodeFrame(f));
            }
        }
        settle();
    }

    // Runs what is queued (the socket included), flushes the sink and waits for the server.
    void settle() {
        queue.runUntilIdle();
        sink->currentLocation();  // a round trip on the sink's connection
        recorder->pump();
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
    void hold(Transport transport) {
        send(transport, describeAndHold());
        ASSERT_TRUE(ReceiverProbe(*receiver).activeID());
        ASSERT_EQ(keysDown(), 2);
        ASSERT_EQ(buttonsDown(), static_cast<unsigned>(Button1Mask | Button3Mask));
    }

    ManualQueue queue;
    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<XRecorder> recorder;
    std::unique_ptr<X11Sink> sink;
    FakeDisplaySource displaySource{{Rect{0, 0, 1920, 1080}}};
    Displays displays{displaySource};
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::shared_ptr<Receiver> receiver;
    FakePeripheralManager* manager = nullptr;
    std::unique_ptr<TestRemote> remote;
    const Uuid central = Uuid::random();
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
        manager->unsubscribe(central, kPresenceUuid);
        EXPECT_TRUE(nothingHeld());
    }
}

// Going away at once: nothing may be left down when the queue has run what followed.
struct Departure {
    const char* name;
    Transport holder;
    std::function<void(VanishingRemote&)> leave;
};

TEST_F(VanishingRemote, EveryOtherWayOfLeavingLetsGoAtOnce) {
    const Departure departures[] = {
        {"central unsubscribes", Transport::bluetoothFrames,
         [](VanishingRemote& t) { t.manager->unsubscribe(t.central, kPresenceUuid); }},
        {"central that wrote only packets unsubscribes", Transport::bluetoothPackets,
         [](VanishingRemote& t) { t.manager->unsubscribe(t.central, kPresenceUuid); }},
        {"Bluetooth turns off", Transport::bluetoothFrames,
         [](VanishingRemote& t) { t.manager->setState(PeripheralState::poweredOff); }},
        {"Bluetooth turns off under a packet writer", Transport::bluetoothPackets,
         [](VanishingRemote& t) { t.manager->setState(PeripheralState::poweredOff); }},
        {"another Wi-Fi remote describes itself", Transport::wifi,
         [](VanishingRemote& t) {
             t.send(Transport::wifi, {deviceInfo("Watch7,1")}, kOtherSession);
         }},
        {"a Bluetooth remote describes itself", Transport::wifi,
         [](VanishingRemote& t) { t.send(Transport::bluetoothPackets, {deviceInfo("Watch7,1")}); }},
        {"the remote pauses", Transport::wifi,
         [](VanishingRemote& t) { t.send(Transport::wifi, {command(5, 1)}); }},
        {"the remote pauses over Bluetooth", Transport::bluetoothPackets,
         [](VanishingRemote& t) { t.send(Transport::bluetoothPackets, {command(5, 1)}); }},
        {"the user pauses here", Transport::wifi,
         [](VanishingRemote& t) { t.live->pausedHere.set(true); }},
    };
    for (const auto& d : departures) {
        SCOPED_TRACE(d.name);
        // A fresh receiver for each departure, on the same server and sink.
        startReceiver();
        hold(d.holder);
        d.leave(*this);
        settle();
        EXPECT_EQ(keysDown(), 0);
        EXPECT_EQ(buttonsDown(), 0u);
    }
}

}  // namespace
}  // namespace nivlet
