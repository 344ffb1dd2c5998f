// Bluetooth LE end to end on a real kernel: `nivlet --headless` is the peripheral on hci0,
// and this program plays the phone on hci1 through bluetoothd's own D-Bus API. Real ATT
// packets cross between the two virtual controllers (btvirt), with real pairing.
//
// The steps share one agent and one connection and run in order; a step whose
// prerequisite failed is skipped.
#include <gtest/gtest.h>

#if !defined(NIVLET_VM_HAVE_BLUEZ) || !defined(NIVLET_VM_HAVE_UINPUT)

// A build where either macro is undefined compiles only this test, so it reports a skip rather
// than having no Bluetooth test at all.
TEST(BluetoothLe, OnTheKernel) {
    GTEST_SKIP() << "no BlueZ or uinput backend in this build (src/platform/bluez, uinput)";
}

#else

#include <linux/input.h>
#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "evdev_node.h"
#include "link/frame.h"
#include "link/frame_encoder.h"
#include "platform/linux/host_name.h"
#include "platform/uinput/uinput_sink.h"
#include "support/child_process.h"

namespace nivlet::vm {
namespace {

using Clock = std::chrono::steady_clock;
using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using Objects = std::map<sdbus::ObjectPath, Interfaces>;

constexpr char kBluez[] = "org.bluez";
constexpr char kAdapter[] = "org.bluez.Adapter1";
constexpr char kDevice[] = "org.bluez.Device1";
constexpr char kCharacteristic[] = "org.bluez.GattCharacteristic1";
constexpr char kCentralAdapter[] = "/org/bluez/hci1";
constexpr char kPeripheralAdapter[] = "/org/bluez/hci0";
constexpr char kAgentPath[] = "/io/nivlet/vm/agent";

// BlueZ spells UUIDs in lower case.
constexpr char kService[] = "6b1e0001-9f4c-4c2a-9b8e-3d2a1c0f5e01";
constexpr char kInput[] = "6b1e0002-9f4c-4c2a-9b8e-3d2a1c0f5e01";
constexpr char kPresence[] = "6b1e0003-9f4c-4c2a-9b8e-3d2a1c0f5e01";
constexpr char kInformation[] = "6b1e0004-9f4c-4c2a-9b8e-3d2a1c0f5e01";

// agentSays() compares whole lines, so this text and the one below must match the agent's output
// character for character; a changed wording there shows up here as a timeout.
constexpr char kAdvertising[] = "Advertising. Open Nivlet on your iPhone or Apple Watch.";
constexpr char kPoweredOff[] = "Bluetooth not ready (state 4). Turn it on / allow access.";

// Gives the value only when the key exists and the variant really holds a T. A missing key and a
// wrong type both come back as nullopt, so get() is not reached with a type that would make it
// throw.
template <class T>
std::optional<T> member(const Properties& properties, const std::string& name) {
    auto it = properties.find(name);
    if (it == properties.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

// Polls |done| every 50 ms. The condition is tested before the clock, so it runs at least once
// even with a zero wait, and once more after the last sleep. The call can overrun |wait| by one
// sleep plus the time |done| itself takes.
bool within(std::chrono::milliseconds wait, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + wait;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Builds a packet of the byte 6 followed by bare JSON text, with no length and no terminator.
// |name| is pasted in unescaped, so it must not contain quotes or backslashes.
Bytes description(const std::string& name) {
    const std::string json = R"({"model":"iPhone15,2","os":"iOS 17.5","name":")" + name +
                             R"(","battery":55,"charging":true})";
    Bytes packet{6};
    packet.insert(packet.end(), json.begin(), json.end());
    return packet;
}

// The phone: a central on hci1 that speaks to bluetoothd over the system bus. Its pairing
// agent accepts everything, as a phone's user would (and on the peripheral side it stands
// in for the desktop's own agent).
class Central {
  public:
    // The event loop runs on a thread of its own. That lets bluetoothd call the pairing agent
    // while the test thread is still blocked in a synchronous call such as Pair.
    Central() : bus_(sdbus::createSystemBusConnection()) { bus_->enterEventLoopAsync(); }
    ~Central() {
        // The exported agent object depends on the connection, so it is withdrawn before the loop
        // stops and the connection goes.
        agent_.reset();
        bus_->leaveEventLoop();
    }

    // Fetches bluetoothd's whole object tree anew on each call, for both adapters. peripheral()
    // and characteristic() search this snapshot, so a caller waiting for an object to appear has
    // to call them again. A D-Bus error is thrown here, not returned.
    Objects objects() {
        Objects out;
        sdbus::createProxy(*bus_, kBluez, "/")
            ->callMethod("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .storeResultsTo(out);
        return out;
    }

    // The proxy borrows bus_ by reference and must not outlive this Central. Most callers use it
    // as a temporary, which lasts until the end of the chained call.
    std::unique_ptr<sdbus::IProxy> proxy(const std::string& path) {
        return sdbus::createProxy(*bus_, kBluez, path);
    }

    void setPowered(const std::string& adapter, bool on) {
        proxy(adapter)->setProperty("Powered").onInterface(kAdapter).toValue(on);
    }

    // The filter is set before discovery starts, so the scan runs with it from the beginning.
    // bluetoothd keeps the filter per D-Bus client, and both calls go out over the same
    // connection.
    void startDiscovery() {
        auto adapter = proxy(kCentralAdapter);
        Properties filter;
        filter["UUIDs"] = sdbus::Variant(std::vector<std::string>{kService});
        filter["Transport"] = sdbus::Variant(std::string("le"));
        adapter->callMethod("SetDiscoveryFilter").onInterface(kAdapter).withArguments(filter);
        adapter->callMethod("StartDiscovery").onInterface(kAdapter);
    }

    void stopDiscovery() {
        try {
            proxy(kCentralAdapter)->callMethod("StopDiscovery").onInterface(kAdapter);
        } catch (const sdbus::Error&) {
            // Not discovering: nothing to stop.
        }
    }

    // The device on hci1 that advertises our service under |name|.
    std::optional<std::string> peripheral(const std::string& name) {
        for (const auto& [path, interfaces] : objects()) {
            const std::string p = path;
            auto device = interfaces.find(kDevice);
            // One bluetoothd serves both adapters, so objects below hci0 have to be passed over.
            // The slash in the prefix leaves out the adapter object itself and keeps a path such
            // as /org/bluez/hci10/dev_X from matching hci1.
            if (p.rfind(std::string(kCentralAdapter) + "/", 0) != 0 || device == interfaces.end()) {
                continue;
            }
            const auto uuids = member<std::vector<std::string> >(device->second, "UUIDs");
            const auto advertised = member<std::string>(device->second, "Name");
            // A device whose UUIDs or Name are not known yet does not match, because an empty
            // optional never equals |name|. discover() polls until both are there.
            if (uuids && std::find(uuids->begin(), uuids->end(), kService) != uuids->end() &&
                advertised == name) {
                return p;
            }
        }
        return std::nullopt;
    }

    template <class T>
    std::optional<T> deviceProperty(const std::string& device, const std::string& name) {
        // Every D-Bus error becomes nullopt, including the one for a device object that no longer
        // exists. connect() relies on this to notice that bluetoothd has dropped the device.
        try {
            return proxy(device)->getProperty(name).onInterface(kDevice).get<T>();
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    // The characteristic with |uuid| under |device|.
    std::optional<std::string> characteristic(const std::string& device, const std::string& uuid) {
        for (const auto& [path, interfaces] : objects()) {
            const std::string p = path;
            auto c = interfaces.find(kCharacteristic);
            // Characteristics lie below a service object and not directly below the device, so the
            // test is for a path prefix. The UUID comparison is case sensitive, hence the
            // lower-case constants.
            if (p.rfind(device + "/", 0) == 0 && c != interfaces.end() &&
                member<std::string>(c->second, "UUID") == uuid) {
                return p;
            }
        }
        return std::nullopt;
    }

    // The value, or the D-Bus error's name.
    struct Read {
        // Present even when the characteristic returned zero bytes, so success is told by
        // has_value() and not by the size.
        std::optional<std::vector<std::uint8_t> > value;
        std::string error;
    };
    Read read(const std::string& characteristic, std::chrono::seconds timeout = 20s) {
        Read out;
        try {
            std::vector<std::uint8_t> value;
            proxy(characteristic)
                ->callMethod("ReadValue")
                .onInterface(kCharacteristic)
                .withTimeout(timeout)
                .withArguments(Properties{})
                .storeResultsTo(value);
            // Assigned only after the call has returned, so a refusal or a timeout, which both
            // arrive as sdbus::Error, leaves the value unset and fills in the error.
            out.value = value;
        } catch (const sdbus::Error& e) {
            out.error = e.getName() + ": " + e.getMessage();
        }
        return out;
    }

    // Empty when the write was answered with success, else the D-Bus error.
    std::string write(const std::string& characteristic, const Bytes& value,
                      const std::string& type = "request", std::chrono::seconds timeout = 20s) {
        try {
            Properties options;
            // "request" waits for the peripheral's answer. "command" is a write without response,
            // so there an empty result only means that bluetoothd accepted the write, not that the
            // agent acted on it.
            options["type"] = sdbus::Variant(type);
            proxy(characteristic)
                ->callMethod("WriteValue")
                .onInterface(kCharacteristic)
                .withTimeout(timeout)
                .withArguments(std::vector<std::uint8_t>(value.begin(), value.end()), options);
            return {};
        } catch (const sdbus::Error& e) {
            return e.getName() + ": " + e.getMessage();
        }
    }

    // Empty on success, else the D-Bus error.
    std::string call(const std::string& path, const std::string& interface,
                     const std::string& method, std::chrono::seconds timeout = 30s) {
        try {
            // Sends no arguments and ignores any reply value, which suits methods such as Connect,
            // Pair, StartNotify and Disconnect.
            proxy(path)->callMethod(method).onInterface(interface).withTimeout(timeout);
            return {};
        } catch (const sdbus::Error& e) {
            return e.getName() + ": " + e.getMessage();
        }
    }

    // |adapter| forgets a device, its pairing included.
    void removeDevice(const std::string& adapter, const std::string& device) {
        proxy(adapter)
            ->callMethod("RemoveDevice")
            .onInterface(kAdapter)
            .withArguments(sdbus::ObjectPath(device));
    }

    // Exports the agent object completely before telling bluetoothd its path, since bluetoothd may
    // call into it from then on. Until this has run, pairing has nobody to approve it, and the
    // refusal step depends on that.
    void registerAgent() {
        agent_ = sdbus::createObject(*bus_, kAgentPath);
        const char* iface = "org.bluez.Agent1";
        agent_->registerMethod("Release").onInterface(iface).implementedAs([] {});
        agent_->registerMethod("RequestPinCode")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&) { return std::string("0000"); });
        agent_->registerMethod("DisplayPinCode")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&, const std::string&) {});
        agent_->registerMethod("RequestPasskey")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&) { return std::uint32_t{0}; });
        agent_->registerMethod("DisplayPasskey")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&, std::uint32_t, std::uint16_t) {});
        // In the Agent1 interface a plain return means consent and an error means refusal, so the
        // empty handlers here and below say yes.
        agent_->registerMethod("RequestConfirmation")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&, std::uint32_t) {});
        agent_->registerMethod("RequestAuthorization")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&) {});
        agent_->registerMethod("AuthorizeService")
            .onInterface(iface)
            .implementedAs([](const sdbus::ObjectPath&, const std::string&) {});
        agent_->registerMethod("Cancel").onInterface(iface).implementedAs([] {});
        agent_->finishRegistration();
        auto manager = proxy("/org/bluez");
        // Declaring neither input nor output selects pairing without a passkey, so no number has
        // to be compared between the two ends.
        manager->callMethod("RegisterAgent")
            .onInterface("org.bluez.AgentManager1")
            .withArguments(sdbus::ObjectPath(kAgentPath), std::string("NoInputNoOutput"));
        // A registered agent serves requests begun by its own client. Being the default agent as
        // well lets it answer for the hci0 side, where the pairing comes in from outside.
        manager->callMethod("RequestDefaultAgent")
            .onInterface("org.bluez.AgentManager1")
            .withArguments(sdbus::ObjectPath(kAgentPath));
    }

  private:
    // Declared before agent_, so it is destroyed after the object that is exported on it.
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IObject> agent_;
};

// What the whole scenario shares.
struct Scene {
    std::unique_ptr<ChildProcess> agent;
    std::unique_ptr<Central> central;
    std::optional<EvdevNode> pointer;  // the agent's uinput device
    std::string name;                  // the computer's name, as the agent advertises it
    std::string device;                // the agent, as the phone's bluetoothd knows it
    // D-Bus paths of the three characteristics, looked up again by every successful connect().
    // They are empty until found, and later steps take an empty |information| to mean that there
    // is no connection.
    std::string input, presence, information;
    // Set once pairing is confirmed and never cleared, since the bond is meant to last through the
    // later disconnect and power cycle.
    bool paired = false;
    // 32 bytes, kept so that the power cycle step can check that the agent still reports the same
    // ones.
    std::vector<std::uint8_t> key;  // from the first HostInfo
    // Raised once for each frame, while rseq below is raised once for each event. The first frame,
    // holding one description, has tick 1 and rseq 1; an empty frame then takes tick 2 and no
    // rseq; a click after that has tick 3 and rseq 2. Neither restarts on a reconnect.
    std::uint16_t tick = 0;
    std::uint16_t rseq = 0;
    // Running sums and not steps: a test adds to them and sends the new sum. Four units make one
    // step of pointer motion, so adding 4 * 80 is expected to move by 80.
    PointerTotals totals{};
};
// gtest makes a new fixture object for each test, so whatever must last from one step to the next
// lives behind this pointer.
Scene* scene = nullptr;

class BluetoothLe : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Made even when the steps will be skipped, because SetUp() and TearDownTestSuite() look
        // at scene->agent through it.
        scene = new Scene;
        // Only inside the VM: never against the machine's own Bluetooth.
        if (!std::getenv("NIVLET_VM_RESULTS"))
            return;
        // Cut to 24 bytes because this is compared with the advertised name. HostInfo carries the
        // uncut name, and the pairing step compares that one.
        scene->name = computerName().value_or("Mac").substr(0, 24);
        scene->agent = ChildProcess::start({NIVLET_BINARY_DIR "/nivlet", "--headless"},
                                           {{"DISPLAY", std::nullopt}});
        scene->central = std::make_unique<Central>();
    }

    static void TearDownTestSuite() {
        if (scene->agent) {
            // The agent is stopped before its output is printed, so that what it writes while
            // shutting down can be included.
            scene->agent->signal(SIGTERM);
            scene->agent->wait(10);
            std::printf("--- the agent's output\n%s%s", scene->agent->out().c_str(),
                        scene->agent->err().c_str());
        }
        delete scene;
        scene = nullptr;
    }

    void SetUp() override {
        if (!scene->agent)
            GTEST_SKIP() << "not in the VM, or the agent did not start";
    }

    // Waits for the agent's line |line|, skipping others.
    static bool agentSays(const std::string& line, double seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            // Only the time still left is handed to readLine(), so a stream of other lines cannot
            // stretch the wait past |seconds| in all.
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            auto got = scene->agent->readLine(left);
            if (!got)
                return false;
            // Lines read on the way to a match are used up. The advertising line is awaited twice,
            // at the start and after the power cycle, and the second wait therefore needs a newly
            // printed one.
            if (*got == line)
                return true;
        }
        return false;
    }

    // A frame on the input characteristic: the running totals, |packets| as events.
    static std::string writeFrame(const std::vector<Bytes>& packets,
                                  const std::string& type = "request") {
        Frame f;
        // The same number for every frame, also after a reconnect. The disconnect step needs this
        // to tell a retired session from one that was merely resumed.
        f.session = 0xB1E;
        f.tick = ++scene->tick;
        f.pointer = scene->totals;
        // Each event takes the next number and a copy of the current totals. Both counters have
        // already advanced if encoding fails below, so a failed frame leaves a gap.
        for (const Bytes& p : packets)
            f.events.push_back(Frame::Event{++scene->rseq, scene->totals, p});
        // Qualified because the bare name inside this class means this helper and not the encoder.
        auto bytes = nivlet::writeFrame(f);
        if (!bytes)
            return "frame does not encode";
        return scene->central->write(scene->input, *bytes, type);
    }

    // Finds the agent by its advertisement; sets scene->device.
    static bool discover() {
        Central& phone = *scene->central;
        std::optional<std::string> found;
        phone.startDiscovery();
        // The result of within() can be ignored: the lambda stores each lookup in |found|, which
        // is empty exactly when the time ran out.
        within(20s, [&] { return (found = phone.peripheral(scene->name)).has_value(); });
        phone.stopDiscovery();
        if (found)
            scene->device = *found;
        return found.has_value();
    }

    // Connects (discovering again when bluetoothd has dropped the device) and finds the
    // characteristics; empty on success, else what went wrong.
    static std::string connect() {
        Central& phone = *scene->central;
        // Address serves as a probe for whether bluetoothd still has the device object. If not,
        // discover() has to bring it back before anything can be called on it.
        if (!phone.deviceProperty<std::string>(scene->device, "Address") && !discover()) {
            return "the agent is not advertising";
        }
        // Resolved services mean that the link is still up, so Connect is skipped and only the
        // paths are looked up again. This makes connect() usable after a step that may or may not
        // have lost the link.
        if (!phone.deviceProperty<bool>(scene->device, "ServicesResolved").value_or(false)) {
            if (auto error = phone.call(scene->device, kDevice, "Connect"); !error.empty()) {
                return error;
            }
            // Connect can return before the remote services have been read, and the characteristic
            // objects can be relied on only once ServicesResolved is true.
            if (!within(30s, [&] {
                    return phone.deviceProperty<bool>(scene->device, "ServicesResolved")
                        .value_or(false);
                })) {
                return "services not resolved";
            }
        }
        scene->input = phone.characteristic(scene->device, kInput).value_or("");
        scene->presence = phone.characteristic(scene->device, kPresence).value_or("");
        scene->information = phone.characteristic(scene->device, kInformation).value_or("");
        return {};
    }

    // Returns the keys that are really down at the end, so a failed comparison shows them. |keys|
    // must be in ascending order, as keysDown() lists them by code: KEY_A (30), KEY_LEFTSHIFT
    // (42), BTN_LEFT (272).
    std::vector<int> keysBecome(const std::vector<int>& keys, std::chrono::seconds wait) {
        const auto deadline = Clock::now() + wait;
        while (scene->pointer->keysDown() != keys && Clock::now() < deadline) {
            // Paces the loop at about 50 ms when the device is quiet, and keeps unread events from
            // piling up.
            scene->pointer->drain(50ms, 1s);
        }
        return scene->pointer->keysDown();
    }
};

TEST_F(BluetoothLe, AgentAdvertisesOnceBluetoothIsOn) {
    ASSERT_TRUE(agentSays(kAdvertising)) << scene->agent->out() << scene->agent->err();
    // Kept open for all later steps. The kernel queues events for a reader only from the moment it
    // opens the node, so opening it later would miss earlier ones.
    scene->pointer = EvdevNode::openNamed(UinputSink::kDeviceName);
    EXPECT_TRUE(scene->pointer) << "the agent made no uinput device";
}

TEST_F(BluetoothLe, PhoneDiscoversTheServiceUnderTheComputersName) {
    ASSERT_TRUE(discover()) << "no device on hci1 advertises " << kService << " as \""
                            << scene->name << "\"";
}

TEST_F(BluetoothLe, PhoneConnectsAndFindsTheThreeCharacteristics) {
    if (scene->device.empty())
        GTEST_SKIP() << "not discovered";
    ASSERT_EQ(connect(), "");
    // connect() reports success even when a characteristic is missing and leaves its path empty,
    // so each path is checked here.
    EXPECT_NE(scene->input, "");
    EXPECT_NE(scene->presence, "");
    EXPECT_NE(scene->information, "");
}

TEST_F(BluetoothLe, EncryptedCharacteristicsAreRefusedUntilThePhonePairs) {
    if (scene->information.empty())
        GTEST_SKIP() << "not connected";
    Central& phone = *scene->central;
    // value_or(true) makes an unreadable property fail the check instead of passing for "not
    // paired".
    EXPECT_FALSE(phone.deviceProperty<bool>(scene->device, "Paired").value_or(true));
    // No pairing agent anywhere yet, so the link cannot become encrypted. BlueZ refuses at
    // once or leaves the request unanswered; either way it never reaches the agent.
    const auto read = phone.read(scene->information, 5s);
    EXPECT_FALSE(read.value) << "HostInfo was read over a link that is not encrypted";
    // The failed pairing costs the link; the write gets one of its own.
    ASSERT_EQ(connect(), "");
    // Command 1 is the one that the frame step sees as a left click. Had it slipped through, the
    // drain below would catch its events on the pointer node.
    EXPECT_NE(phone.write(scene->input, commandPacket(1, 0, 0), "request", 5s), "")
        << "the input characteristic took a write over a link that is not encrypted";
    EXPECT_TRUE(scene->pointer->drain(300ms).empty()) << "the refused click went through";
}

TEST_F(BluetoothLe, PhonePairsAndReadsHostInfo) {
    if (scene->information.empty())
        GTEST_SKIP() << "not connected";
    Central& phone = *scene->central;
    // Registered only now, because the step before needs a system without any pairing agent.
    phone.registerAgent();
    // The refused attempt may have cost the link.
    ASSERT_EQ(connect(), "");
    ASSERT_EQ(phone.call(scene->device, kDevice, "Pair"), "");
    ASSERT_TRUE(within(
        10s, [&] { return phone.deviceProperty<bool>(scene->device, "Paired").value_or(false); }));
    // Reached only when the assertions above held, since a failed ASSERT leaves the test.
    // Otherwise this stays false and the later steps skip themselves.
    scene->paired = true;

    const auto read = phone.read(scene->information);
    ASSERT_TRUE(read.value) << read.error;
    const std::vector<std::uint8_t>& v = *read.value;
    // The fixed part is 38 bytes: format, one byte, flags, two for the port, 32 for the key and
    // one count, that is 1 + 1 + 1 + 2 + 32 + 1.
    ASSERT_GE(v.size(), 38u);
    EXPECT_EQ(v[0], 2) << "format";
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0x07) << "flags: a gamepad (uhid is there), bits 1 and 2 always";
    // Low byte first: 47816 is 0xBAC8, so v[3] is 0xC8 and v[4] is 0xBA.
    EXPECT_EQ(v[3] | (v[4] << 8), 47816) << "the Wi-Fi port";
    scene->key.assign(v.begin() + 5, v.begin() + 37);
    EXPECT_NE(scene->key, std::vector<std::uint8_t>(32, 0)) << "the key";
    // Number of four-byte entries between the fixed part and the name. With n = 2 the name starts
    // at 38 + 8 = 46 and runs to the end of the value, without a terminator.
    const std::size_t n = v[37];
    ASSERT_LE(n, 4u);
    ASSERT_GE(v.size(), 38 + 4 * n);
    EXPECT_EQ(std::string(v.begin() + std::ptrdiff_t(38 + 4 * n), v.end()),
              computerName().value_or("Mac"));
}

TEST_F(BluetoothLe, PacketsWrittenOnTheirOwnActAsTheCentral) {
    if (!scene->paired)
        GTEST_SKIP() << "not paired";
    Central& phone = *scene->central;
    EvdevNode& pointer = *scene->pointer;
    // Discards what earlier steps left in the queue, so that the exact comparison below sees this
    // click alone.
    pointer.drain(100ms);
    // Outside frames the sender is the central itself; its description makes it active.
    ASSERT_EQ(phone.write(scene->input, description("Bare phone")), "");
    ASSERT_EQ(phone.write(scene->input, commandPacket(2, 0, 0)), "");
    // The kernel's SYN_REPORT events are filtered out, leaving just the press (1) and the release
    // (0).
    const auto click = only(pointer.drain(), EV_KEY);
    EXPECT_EQ(click, (std::vector<InputEvent>{{EV_KEY, BTN_RIGHT, 1}, {EV_KEY, BTN_RIGHT, 0}}))
        << describe(click);
}

TEST_F(BluetoothLe, FramesMoveAndClickThroughTheAgent) {
    if (!scene->paired)
        GTEST_SKIP() << "not paired";
    EvdevNode& pointer = *scene->pointer;
    pointer.drain(100ms);

    // The first totals set the baseline; the description makes this session the active
    // remote.
    ASSERT_EQ(writeFrame({description("VM phone")}), "");
    scene->totals.moveX += 4 * 80;
    scene->totals.moveY += 4 * 30;
    ASSERT_EQ(writeFrame({}, "command"), "");  // write without response, as phones stream
    // No response says when the frame has arrived, so the drain waits through half a second of
    // quiet for the motion.
    auto moved = pointer.drain(500ms);
    std::int64_t dx = 0, dy = 0;
    // Sums are compared instead of single events, so the motion may arrive split over several
    // reports.
    for (const InputEvent& e : moved) {
        if (e.type == EV_REL && e.code == REL_X)
            dx += e.value;
        if (e.type == EV_REL && e.code == REL_Y)
            dy += e.value;
    }
    EXPECT_EQ(dx, 80) << describe(moved);
    EXPECT_EQ(dy, 30);

    // The totals have not changed since the last frame, so this one carries a click and no motion.
    ASSERT_EQ(writeFrame({commandPacket(1, 0, 0)}), "");
    const auto click = only(pointer.drain(), EV_KEY);
    EXPECT_EQ(click, (std::vector<InputEvent>{{EV_KEY, BTN_LEFT, 1}, {EV_KEY, BTN_LEFT, 0}}))
        << describe(click);
}

TEST_F(BluetoothLe, DisconnectingLetsGoOfEverythingTheSessionsHeld) {
    if (!scene->paired)
        GTEST_SKIP() << "not paired";
    Central& phone = *scene->central;
    ASSERT_EQ(phone.call(scene->presence, kCharacteristic, "StartNotify"), "");
    // Shift and A held, the left button down, and the gamepad's A.
    ASSERT_EQ(
        writeFrame({commandPacket(14, 56, 1), commandPacket(14, 0, 1), commandPacket(9, 0, 1)}),
        "");
    ASSERT_EQ(writeFrame({commandPacket(13, 0, 1)}), "");
    // The gamepad may appear only after the command, hence the waiting open. Its press event can
    // be missed that way, which is why the check below asks for the buttons held now and does not
    // look for an event.
    auto pad = EvdevNode::openNamed("Nivlet Gamepad");
    ASSERT_TRUE(pad) << "the agent made no gamepad";
    EXPECT_EQ(keysBecome({KEY_A, KEY_LEFTSHIFT, BTN_LEFT}, 5s),
              (std::vector<int>{KEY_A, KEY_LEFTSHIFT, BTN_LEFT}));
    EXPECT_TRUE(within(3s, [&] { return pad->keysDown() == std::vector<int>{BTN_SOUTH}; }));

    // Silence alone lets go of keys; the button and the gamepad go only with the sessions.
    ASSERT_EQ(phone.call(scene->device, kDevice, "Disconnect"), "");
    EXPECT_EQ(keysBecome({}, 10s), std::vector<int>{}) << "held after the phone left";
    EXPECT_TRUE(within(3s, [&] { return pad->keysDown().empty(); })) << "gamepad still held";

    // The session was retired: back again, the same session number starts afresh, and its
    // first totals only set the baseline.
    ASSERT_EQ(connect(), "");
    // Clears the release events from the disconnect, which would otherwise still be in the queue.
    scene->pointer->drain(100ms);
    // Raised before the first frame on purpose: a baseline kept from the old session would turn
    // this into a visible move of 40, while a fresh one swallows it.
    scene->totals.moveX += 4 * 40;
    ASSERT_EQ(writeFrame({description("VM phone")}), "");
    auto first = scene->pointer->drain(400ms);
    EXPECT_TRUE(only(first, EV_REL).empty())
        << "moved by the old session's totals: " << describe(first);
    // Only the growth since the new baseline counts, so the sum below is 10 and not 50.
    scene->totals.moveX += 4 * 10;
    ASSERT_EQ(writeFrame({}), "");
    std::int64_t dx = 0;
    for (const InputEvent& e : scene->pointer->drain(400ms)) {
        if (e.type == EV_REL && e.code == REL_X)
            dx += e.value;
    }
    EXPECT_EQ(dx, 10);
}

TEST_F(BluetoothLe, PoweringTheAdapterOffAndOnRegistersAndAdvertisesAgain) {
    if (!scene->paired)
        GTEST_SKIP() << "not paired";
    Central& phone = *scene->central;
    // Any D-Bus error, for instance while the interface is away, counts as zero and lets the
    // polling go on. Both returns are uint8_t because the lambda's return type is deduced and must
    // agree.
    auto advertisements = [&] {
        try {
            return phone.proxy(kPeripheralAdapter)
                ->getProperty("ActiveInstances")
                .onInterface("org.bluez.LEAdvertisingManager1")
                .get<std::uint8_t>();
        } catch (const sdbus::Error&) {
            return std::uint8_t{0};
        }
    };
    phone.setPowered(kPeripheralAdapter, false);
    // Waiting for this line before switching the power back on makes sure that the agent noticed
    // the loss. It also uses up older output, so the next wait matches only a new advertisement.
    EXPECT_TRUE(agentSays(kPoweredOff));
    phone.setPowered(kPeripheralAdapter, true);
    EXPECT_TRUE(agentSays(kAdvertising));
    EXPECT_TRUE(within(5s, [&] { return advertisements() > 0; }))
        << "no advertisement registered on " << kPeripheralAdapter;

    // An LE central reaches only a peripheral that advertises; and a read that reaches
    // the agent again (the same key as before) shows the service registered anew.
    ASSERT_EQ(connect(), "");
    ASSERT_FALSE(scene->information.empty());
    const auto read = phone.read(scene->information);
    ASSERT_TRUE(read.value) << read.error;
    // 37 bytes reach just to the end of the key (5 + 32), which is all that is compared here.
    ASSERT_GE(read.value->size(), 37u);
    EXPECT_EQ(std::vector<std::uint8_t>(read.value->begin() + 5, read.value->begin() + 37),
              scene->key);
    EXPECT_EQ(phone.call(scene->device, kDevice, "Disconnect"), "");
}

}  // namespace
}  // namespace nivlet::vm

#endif
