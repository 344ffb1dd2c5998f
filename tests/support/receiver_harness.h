#pragma once

#include <memory>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "link/receiver.h"
#include "support/fakes.h"
#include "support/recording_sink.h"

namespace nivlet {

// Reads and sets what the receiver coordinates, through its owners: sessions and their
// memory, the remotes, who is active, the pause flags and the phase, the Wi-Fi intake.
struct ReceiverProbe {
    explicit ReceiverProbe(Receiver& receiver) : r(receiver) {}
    Receiver& r;

    std::map<std::uint32_t, Session>& sessions() { return r.sessions().byNumber(); }
    std::map<Uuid, DeviceInfo>& remotes() { return r.roster().remotes; }
    std::optional<Uuid>& activeID() { return r.roster().active; }
    bool& pausedHere() { return r.roster().pausedHere; }
    bool& pausedThere() { return r.roster().pausedThere; }
    Live::Phase phase() { return r.roster().phase; }
    // Sets the phase as publishing it would, without the hop to Live.
    void setPhase(Live::Phase phase) {
        r.roster().phase = phase;
        r.pointer().setRemoteLive(phase == Live::Phase::live);
    }
    std::size_t retiredCount() { return r.sessions().retiredCount(); }
    bool isRetired(std::uint32_t n) { return r.sessions().isRetired(n); }
    std::uint32_t replySeq() { return r.intake().replySeq(); }
    int socket() { return r.intake().socket(); }
    bool awake() const { return r.keepsAwake(); }
};

// A receiver on virtual time with a recording sink, one 1920 × 1080 display, in-memory
// defaults and a Live on the same manual queue. No sockets, no Bluetooth.
struct ReceiverHarness {
    explicit ReceiverHarness(std::vector<Rect> rects = {Rect{0, 0, 1920, 1080}},
                             std::function<void(Receiver::Deps&, Receiver::Options&)> adjust = {})
        : displaySource(std::move(rects)), displays(displaySource) {
        live = Live::create(platform, defaults, queue);
        Receiver::Deps deps{live, queue, queue, sink, displays, defaults};
        Receiver::Options options{.openWiFi = false};
        if (adjust)
            adjust(deps, options);
        receiver = Receiver::create(std::move(deps), options);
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
