#pragma once

#include <memory>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "input/recording_sink.h"
#include "link/receiver.h"
#include "support/fakes.h"

namespace nivlet {

// Reads and sets the receiver's private state in tests.
struct ReceiverProbe {
    explicit ReceiverProbe(Receiver& receiver) : r(receiver) {}
    Receiver& r;

    std::map<std::uint32_t, Session>& sessions() { return r.sessions_; }
    std::map<Uuid, DeviceInfo>& remotes() { return r.remotes_; }
    std::optional<Uuid>& activeID() { return r.activeID_; }
    bool& pausedHere() { return r.pausedHere_; }
    bool& pausedThere() { return r.pausedThere_; }
    Live::Phase& phase() { return r.phase_; }
    double& speed() { return r.speed_; }
    bool& overWiFi() { return r.overWiFi_; }
    std::size_t retiredCount() const { return r.retired_.size(); }
    bool isRetired(std::uint32_t n) const { return r.retired_.contains(n); }
    std::uint32_t& replySeq() { return r.replySeq_; }
    int socket() const { return r.socket_; }

    OneEuroFilter& filterX() { return r.filterX_; }
    OneEuroFilter& filterY() { return r.filterY_; }
    std::optional<Point>& target() { return r.target_; }
    Point& shown() { return r.shown_; }
    double& lastSample() { return r.lastSample_; }
    std::optional<std::uint16_t>& lastRemoteMs() { return r.lastRemoteMs_; }
    double& remoteClock() { return r.remoteClock_; }
    std::optional<double>& clockOffset() { return r.clockOffset_; }
    double& aimLeft() { return r.aimLeft_; }
    double& aimUp() { return r.aimUp_; }
    VirtualPad* pad() { return r.pad_.get(); }
    std::int64_t& frames() { return r.frames_; }
    bool& frameLoopFast() { return r.frameLoopFast_; }
    std::size_t historySize() const { return r.history_.size(); }
    double oldestHistoryTime() const { return r.history_.empty() ? 0 : r.history_.front().time; }
    bool& dragging() { return r.dragging_; }
    std::optional<MouseButton>& held() { return r.held_; }
    std::optional<Point>& trackGoal() { return r.trackGoal_; }
    Point& trackShown() { return r.trackShown_; }
    Point& scrollLeft() { return r.scrollLeft_; }
    std::vector<std::uint16_t>& heldKeys() { return r.heldKeys_; }
    EventFlags& heldFlags() { return r.heldFlags_; }
    std::optional<std::uint16_t>& repeating() { return r.repeating_; }
    bool awake() const { return r.awake_ != nullptr; }
};

// A receiver on virtual time with a recording sink, one 1920 × 1080 display, in-memory
// defaults and a Live on the same manual queue. No sockets, no Bluetooth.
struct ReceiverHarness {
    explicit ReceiverHarness(std::vector<Rect> rects = {Rect{0, 0, 1920, 1080}},
                             std::function<void(Receiver::Deps&)> adjust = {})
        : displaySource(std::move(rects)), displays(displaySource) {
        live = Live::create(platform, defaults, queue);
        Receiver::Deps deps{live, queue, queue, sink, displays, defaults};
        deps.openWiFi = false;
        if (adjust) adjust(deps);
        receiver = Receiver::create(std::move(deps));
        queue.runUntilIdle();
    }

    ReceiverProbe probe() { return ReceiverProbe(*receiver); }

    ManualQueue queue;
    RecordingSink sink;
    FakeDisplaySource displaySource;
    Displays displays;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::shared_ptr<Receiver> receiver;
};

}  // namespace nivlet
