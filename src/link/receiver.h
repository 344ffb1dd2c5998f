#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/uuid.h"
#include "base/work_queue.h"
#include "input/buttons.h"
#include "input/displays.h"
#include "input/event_sink.h"
#include "input/held_input.h"
#include "input/input_timing.h"
#include "input/keyboard.h"
#include "input/pointer_motion.h"
#include "input/virtual_pad.h"
#include "link/control_packet.h"
#include "link/datagram.h"
#include "link/datagram_intake.h"
#include "link/frame.h"
#include "link/live_report.h"
#include "link/peripheral_manager.h"
#include "link/remote_roster.h"
#include "link/sessions.h"
#include "live/device_info.h"
#include "live/live.h"

namespace nivlet {

// Keeps the machine responsive while remotes are known (a no-op on Linux is fine).
class ActivityAssertion {
  public:
    virtual ~ActivityAssertion() = default;
    // Returns a token that ends the activity when released.
    virtual std::shared_ptr<void> begin(std::uint64_t options, std::string_view reason) = 0;
};

// The one long-lived owner of the remote link, as a coordinator of the owners it composes:
// the session table, the roster of remotes (who is active, the pauses, the phase), the
// Wi-Fi intake, the Bluetooth peripheral manager, and the input owners: the pointer (with
// the frame loop), the buttons, the keyboard and the pad. It dispatches control packets
// and decides what follows from each. Every operation runs on its serial queue ("Nivlet.pointer");
// it reaches Live only through tasks on the main queue that carry copies, and never waits for the
// main thread.
class Receiver : public std::enable_shared_from_this<Receiver>, public PeripheralDelegate {
  public:
    struct Deps {
        std::shared_ptr<Live> live;
        WorkQueue& queue;
        MainQueue& main;
        EventSink& sink;
        Displays& displays;
        Defaults& defaults;
        ActivityAssertion* activity = nullptr;  // optional
        HidDeviceFactory padFactory;            // empty when virtual HID is not allowed
        // Makes the Bluetooth peripheral manager; empty for none.
        std::function<std::unique_ptr<PeripheralManager>(Receiver&)> makeManager;
        // The computer's name, read for every advertisement and information read; absent
        // (or no function) when the system gives none.
        std::function<std::optional<std::string>()> computerName;
        // The IPv4 addresses offered to phones; no function: the interfaces' own.
        std::function<std::vector<std::array<std::uint8_t, 4>>()> localAddresses;
    };
    struct Options {
        InputTiming timing;
        AimTuning aim;
        LiveReport::Pointers pointers = LiveReport::Pointers::shown;
        // Whether start() opens the Wi-Fi socket and the frame timer.
        bool openWiFi = true;
        std::uint16_t wifiPort = kDatagramPort;  // tried first; any free port when taken
    };

    // Construction: installs Live's onSpeed/onPause/onSelect (holding the receiver weakly,
    // hopping onto the queue), creates the peripheral manager, and queues the opening of
    // the Wi-Fi listener followed by the frame timer.
    static std::shared_ptr<Receiver> create(Deps deps, Options options);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // --- Frame intake and remotes ---
    void takeFrame(const Frame& frame, std::optional<Uuid> central);
    // The session under |number| as it stands (a new one when there is none).
    Session sessionFor(std::uint32_t number) const { return sessions_.peek(number); }
    // Retires the session and forgets its remote.
    void retireSession(std::uint32_t number);
    void forgetRemote(const Uuid& id);
    bool acceptsInput(const Uuid& id) const { return roster_.acceptsInput(id); }
    // Tells Live the remotes and the active one / the phase (and shows |toast|).
    void publishRemotes();
    void publishPhase(Live::Phase phase, std::optional<Live::Toast> toast);
    void pauseHere(bool paused);
    void selectFamily(DeviceInfo::Family family);
    void setSpeed(double value);

    // --- Control packets ---
    void handlePacket(ByteView packet, const Uuid& from);

    // --- Input ---
    // Totals of a session's frame: motion and scroll since its previous totals.
    void applyPointerTotals(Session& session, const PointerTotals& totals);
    // Lets go of everything held (drag, button, keys, pad) and drops motion and scroll owed.
    void releaseInputs();

    // --- Bluetooth peripheral (the manager's delegate) ---
    void didUpdateState(PeripheralState state) override;
    void didReceiveWriteRequests(const std::vector<AttRequest>& requests) override;
    void didReceiveReadRequest(AttRequest& request) override;
    void centralDidUnsubscribe(const Uuid& central, const Uuid& characteristic) override;

    // --- The owners it coordinates, for the transports, the shell and tests ---
    Sessions& sessions() { return sessions_; }
    RemoteRoster& roster() { return roster_; }
    DatagramIntake& intake() { return *intake_; }
    PointerMotion& pointer() { return pointer_; }
    Buttons& buttons() { return buttons_; }
    Keyboard& keyboard() { return keyboard_; }
    VirtualPad* pad() { return pad_.get(); }
    std::uint16_t port() const { return intake_->port(); }
    const DatagramKey& key() const { return intake_->key(); }
    // Whether it keeps the machine awake: while any remote is known.
    bool keepsAwake() const { return awake_ != nullptr; }
    WorkQueue& queue() const { return queue_; }

  private:
    Receiver(Deps deps, Options options);
    void start();
    // Retires the Bluetooth sessions of |central|, or of every central when it is absent.
    void retireBluetoothSessions(const std::optional<Uuid>& central);
    void sessionSweep(double now);
    double now() const { return queue_.now(); }
    void assertOnQueue() const { NIVLET_ASSERT_ON(queue_); }
    // |id| takes over as the active remote, with what it held let go of first.
    void takeOver(const Uuid& id, std::optional<Live::Toast> toast);

    // One handler per kind of control packet.
    void onDeviceInfo(ByteView packet, const Uuid& from);
    void onLookOrFind(ByteView packet, const Uuid& from);
    void onText(ByteView packet, const Uuid& from);
    void onCommand(const ControlCommand& c);
    void onPause(const ControlCommand& c);
    void onAim(const ControlCommand& c);
    void onClick(const ControlCommand& c);
    void onDrag(const ControlCommand& c);
    void onGamepadButton(const ControlCommand& c);

    // Posts |task| to the main queue with Live, if Live is still there.
    void onMain(std::function<void(Live&)> task);

    std::shared_ptr<Live> live_;
    LiveReport report_;
    WorkQueue& queue_;
    MainQueue& main_;
    Defaults& defaults_;
    ActivityAssertion* activity_;
    std::function<std::unique_ptr<PeripheralManager>(Receiver&)> makeManager_;
    std::function<std::optional<std::string>()> computerName_;
    std::function<std::vector<std::array<std::uint8_t, 4>>()> localAddresses_;
    bool openWiFi_;

    Sessions sessions_;
    RemoteRoster roster_;
    std::shared_ptr<DatagramIntake> intake_;

    // Bluetooth.
    std::unique_ptr<PeripheralManager> manager_;
    std::set<Uuid> lowLatency_;
    // When each central last wrote: a remote that writes bare packets has no frame
    // session, and this is what its silence is judged by.
    std::map<Uuid, double> centralHeard_;
    std::unique_ptr<VirtualPad> pad_;

    // The input owners; |held_| is what they share of held input.
    HeldInput held_;
    PointerMotion pointer_;
    Buttons buttons_;
    Keyboard keyboard_;

    std::shared_ptr<void> awake_;
};

}  // namespace nivlet
