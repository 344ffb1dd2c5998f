#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/input_calls.h"
#include "support/receiver_harness.h"

namespace nivlet {

// A receiver on the manual clock with one active, live remote whose frames arrive on
// session 7; the cursor at (500, 500).
struct RemoteFixture {
    explicit RemoteFixture(InputTiming t = timing(0.5))
        : h({Rect{0, 0, 1920, 1080}},
            [t](Receiver::Deps&, Receiver::Options& o) { o.timing = t; }) {
        hear();
        auto p = h.probe();
        remote = p.sessions().at(kSession).id;
        p.remotes()[remote] = DeviceInfo{"iPhone15,2", "iOS 17", "Phone", 80, false, std::nullopt};
        p.activeID() = remote;
        p.setPhase(Live::Phase::live);
        h.sink.location = {500, 500};
    }

    // A frame from the remote: its session is heard now.
    void hear() {
        Frame f;
        f.session = kSession;
        f.tick = tick++;
        h.receiver->takeFrame(f, std::nullopt);
    }

    Receiver& r() { return *h.receiver; }
    PointerMotion& pointer() { return h.receiver->pointer(); }
    Buttons& buttons() { return h.receiver->buttons(); }
    Keyboard& keyboard() { return h.receiver->keyboard(); }
    ReceiverProbe probe() { return h.probe(); }
    const std::vector<RecordingSink::Call>& calls() const { return h.sink.calls; }

    static constexpr std::uint32_t kSession = 7;
    ReceiverHarness h;
    Uuid remote;
    std::uint16_t tick = 1;
};

}  // namespace nivlet
