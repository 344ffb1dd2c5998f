#pragma once

#include <memory>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "input/recording_sink.h"
#include "link/receiver.h"
#include "support/fakes.h"

namespace nivlet {

// Reads and sets what only the receiver itself knows: sessions and their memory, the
// remotes, who is active, the pause flags and the phase. The input owners have views of
// their own (Receiver::pointer(), buttons(), keyboard(), pad()).
struct ReceiverProbe {
    explicit ReceiverProbe(Receiver& receiver) : r(receiver) {}
    Receiver& r;

    std::map<std::uint32_t, Session>& sessions() { return r.sessions_; }
    std::map<Uuid, DeviceInfo>& remotes() { return r.remotes_; }
    std::optional<Uuid>& activeID() { return r.activeID_; }
    bool& pausedHere() { return r.pausedHere_; }
    bool& pausedThere() { return r.pausedThere_; }
    Live::Phase phase() const { return r.phase_; }
    // Sets the phase as publishing it would, without the hop to Live.
    void setPhase(Live::Phase phase) {
        r.phase_ = phase;
        r.pointer_.setRemoteLive(phase == Live::Phase::live);
    }
    std::size_t retiredCount() const { return r.retired_.size(); }
    bool isRetired(std::uint32_t n) const { return r.retired_.contains(n); }
    std::uint32_t& replySeq() { return r.replySeq_; }
    int socket() const { return r.socket_; }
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
        if (adjust)
            adjust(deps);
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
