#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "live/live.h"
#include "base/bytes.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/uuid.h"
#include "base/work_queue.h"
#include "input/displays.h"
#include "input/event_sink.h"
#include "input/one_euro_filter.h"
#include "input/virtual_pad.h"
#include "link/device_info.h"
#include "link/frame.h"
#include "link/peripheral_manager.h"

namespace nivlet {

// Keeps the machine responsive while remotes are known (a no-op on Linux is fine).
class ActivityAssertion {
public:
    virtual ~ActivityAssertion() = default;
    // Returns a token that ends the activity when released.
    virtual std::shared_ptr<void> begin(std::uint64_t options, std::string_view reason) = 0;
};

// Platform timing the input code follows (seconds).
struct InputTiming {
    double doubleClickInterval = 0.5;
    double keyRepeatDelay = 0.5;
    double keyRepeatInterval = 0.033;
};

// The aim filter's launch arguments "steady=" and "quick=".
struct AimTuning {
    double steady = 0.8;
    double quick = 0.01;
    // Reads them from the process arguments after the program path; defaults otherwise.
    static AimTuning fromArguments(int argc, const char* const* argv);
};

// One remote connection's sequencing state.
struct Session {
    Uuid id;
    std::optional<Uuid> central;
    std::optional<Bytes> address;
    std::uint32_t highestSeq = 0;
    std::optional<std::uint16_t> lastTick;
    std::optional<std::uint16_t> lastRseq;
    std::optional<PointerTotals> totals;
    double heard = 0;
    friend bool operator==(const Session&, const Session&) = default;
};

// The one long-lived owner of the remote link and of input synthesis. Every operation
// runs on its serial queue ("Nivlet.pointer"); it reaches Live only through tasks on the
// main queue that carry copies, and never waits for the main thread.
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
        InputTiming timing;
        AimTuning aim;
        // Makes the Bluetooth peripheral manager; empty for none.
        std::function<std::unique_ptr<PeripheralManager>(Receiver&)> makeManager;
        // The computer's name, read for every advertisement and information read; absent
        // (or no function) when the system gives none.
        std::function<std::optional<std::string>()> computerName;
        // The IPv4 addresses offered to phones; no function: the interfaces' own.
        std::function<std::vector<std::array<std::uint8_t, 4>>()> localAddresses;
        // Whether start() opens the Wi-Fi socket and the frame timer.
        bool openWiFi = true;
        std::uint16_t wifiPort = 47816;
    };

    // Construction: installs Live's onSpeed/onPause/onSelect (holding the receiver weakly,
    // hopping onto the queue), creates the peripheral manager, and queues the opening of
    // the Wi-Fi listener followed by the frame timer.
    static std::shared_ptr<Receiver> create(Deps deps);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // --- Frame intake and remotes ---
    void takeFrame(const Frame& frame, std::optional<Uuid> central);
    Session sessionFor(std::uint32_t number) const;
    void retireSession(std::uint32_t number);
    void forgetRemote(const Uuid& id);
    bool acceptsInput(const Uuid& id) const;
    void publishRemotes();
    void publishPhase(Live::Phase phase, std::optional<Live::Toast> toast);
    void pauseHere(bool paused);
    void selectFamily(DeviceInfo::Family family);
    void setSpeed(double value);

    // --- Control packets ---
    void handlePacket(ByteView packet, const Uuid& from);

    // --- Pointer motion and the frame loop ---
    void applyPointerTotals(Session& session, const PointerTotals& totals);
    void moveBy(double dx, double dy);
    void aimAt(double left, double up, std::optional<std::uint16_t> remoteMs);
    std::optional<double> remoteTime(ByteView packet) const;
    Point pointAt(std::optional<double> time);
    Point currentPoint();
    void frameTick();
    void goFast();
    void slowIfIdle();
    // The raw point that a pair of aim angles (degrees) maps to.
    Point aimPoint(double left, double up);

    // --- Buttons, drag, scroll ---
    void click(MouseButton button, std::optional<double> at);
    void beginDrag(std::optional<double> at);
    void endDrag(std::optional<double> at);
    void setButton(MouseButton button, bool down, bool counting);
    void scrollBy(double vertical, double horizontal);
    void scrollStep();
    void releaseInputs();

    // --- Keyboard, text, media keys ---
    void tapKey(std::uint16_t keyCode, std::uint8_t modifiers);
    void setKey(std::uint16_t keyCode, bool down);
    void typeText(std::string_view utf8);
    void mediaKey(std::uint16_t code);
    void releaseKeys();

    // --- Bluetooth peripheral (the manager's delegate) ---
    void didUpdateState(PeripheralState state) override;
    void didReceiveWriteRequests(const std::vector<AttRequest>& requests) override;
    void didReceiveReadRequest(AttRequest& request) override;
    void centralDidUnsubscribe(const Uuid& central, const Uuid& characteristic) override;

    // --- Wi-Fi datagrams ---
    void openDatagramSocket();
    void readDatagrams();
    void takeDatagram(ByteView datagram, const sockaddr* from, socklen_t fromLength);

    // Read-only views for the transports and the shell.
    std::uint16_t port() const { return port_; }
    const std::array<std::uint8_t, 32>& key() const { return key_; }
    bool hasPad() const { return pad_ != nullptr; }
    WorkQueue& queue() const { return queue_; }

private:
    friend struct ReceiverProbe;  // tests read the state through it

    explicit Receiver(Deps deps);
    void start();
    // The session stored under |number|, made (from the retired memory) if there is none.
    Session& storedSession(std::uint32_t number);
    void startFrameTimer();
    // Retires the Bluetooth sessions of |central|, or of every central when it is absent.
    void retireBluetoothSessions(const std::optional<Uuid>& central);
    void scheduleFrameTimer(bool fast);
    void countClick(Point p);
    void startRepeat(std::uint16_t keyCode);
    void stopRepeat();
    void postTrackMove(Point p);
    void trackingStep(double now);
    void sessionSweep(double now);
    void publishPointer(Point p, double aimLeft, double aimUp);
    double now() const { return queue_.now(); }
    void assertOnQueue() const { NIVLET_ASSERT_ON(queue_); }
    Live::Phase liveOrPaused() const { return pausedHere_ ? Live::Phase::paused : Live::Phase::live; }

    // Posts |task| to the main queue with Live, if Live is still there.
    void onMain(std::function<void(Live&)> task);

    std::shared_ptr<Live> live_;
    WorkQueue& queue_;
    MainQueue& main_;
    EventSink& sink_;
    Displays& displays_;
    Defaults& defaults_;
    ActivityAssertion* activity_;
    InputTiming timing_;
    std::function<std::unique_ptr<PeripheralManager>(Receiver&)> makeManager_;
    std::function<std::optional<std::string>()> computerName_;
    std::function<std::vector<std::array<std::uint8_t, 4>>()> localAddresses_;
    bool openWiFi_;
    std::uint16_t wifiPort_;

    // Remote link.
    std::unique_ptr<PeripheralManager> manager_;
    std::set<Uuid> lowLatency_;
    std::unique_ptr<VirtualPad> pad_;
    std::map<Uuid, DeviceInfo> remotes_;
    std::optional<Uuid> activeID_;
    double speed_ = 1.0;
    bool pausedHere_ = false;
    bool pausedThere_ = false;
    Live::Phase phase_ = Live::Phase::waiting;

    // Pointer motion and the frame loop.
    OneEuroFilter filterX_;
    OneEuroFilter filterY_;
    std::optional<Point> target_;
    Point shown_{};
    bool aimJump_ = false;  // the next tick posts shown_ even if it did not move
    double lastSample_ = 0;
    std::optional<std::uint16_t> lastRemoteMs_;
    double remoteClock_ = 0;
    std::optional<double> clockOffset_;
    double aimLeft_ = 0;
    double aimUp_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t samplesThisSecond_ = 0;
    std::unique_ptr<Timer> frameTimer_;
    bool frameLoopFast_ = false;
    double lastSecond_ = 0;
    struct HistoryEntry {
        double time;
        Point point;
    };
    std::deque<HistoryEntry> history_;

    // Buttons, drag, scroll.
    bool dragging_ = false;
    std::optional<MouseButton> held_;
    std::optional<Point> trackGoal_;
    Point trackShown_{};
    double trackTime_ = 0;
    double lastMapUpdate_ = 0;
    Point scrollLeft_{};  // x = vertical, y = horizontal
    struct LastClick {
        double time;
        Point point;
        std::int64_t count;
    };
    std::optional<LastClick> lastClick_;

    // Keyboard.
    std::vector<std::uint16_t> heldKeys_;
    EventFlags heldFlags_ = 0;
    std::unique_ptr<Timer> repeater_;
    std::optional<std::uint16_t> repeating_;

    // Sessions.
    std::map<std::uint32_t, Session> sessions_;
    struct Retired {
        std::uint32_t highestSeq;
        std::optional<std::uint16_t> lastRseq;
    };
    std::map<std::uint32_t, Retired> retired_;
    std::deque<std::uint32_t> retiredOrder_;

    // Wi-Fi.
    int socket_ = -1;
    std::unique_ptr<FdWatch> socketSource_;
    std::uint16_t port_ = 0;
    std::uint32_t replySeq_ = 0;
    bool overWiFi_ = false;
    std::array<std::uint8_t, 32> key_{};
    std::shared_ptr<void> awake_;
};

}  // namespace nivlet
