#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/defaults.h"
#include "base/manual_queue.h"
#include "link/receiver.h"
#include "platform/x11/x11_sink.h"
#include "support/fakes.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace nivlet::test {

// The XTest sink on the manual queue, posting into a private 1920 × 1080 Xvfb where a
// recording client holds the focus. Skipped where Xvfb cannot start.
class XSinkFixture : public ::testing::Test {
  public:
    void SetUp() override {
        std::string why;
        xvfb = Xvfb::start("1920x1080x24", 10, &why);
        if (!xvfb)
            GTEST_SKIP() << "Xvfb cannot start here: " << why;
        recorder = XRecorder::open(xvfb->display(), &why);
        ASSERT_TRUE(recorder) << why;
        sink = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str());
        ASSERT_TRUE(sink);
    }

    // Whether a subclass's SetUp may go on after this one's.
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    ManualQueue queue;
    std::unique_ptr<Xvfb> xvfb;
    std::unique_ptr<XRecorder> recorder;
    std::unique_ptr<X11Sink> sink;
};

// The same with a receiver whose input reaches the sink: one 1920 × 1080 display,
// in-memory defaults and a Live, all on the manual queue.
class ReceiverOnXFixture : public XSinkFixture {
  public:
    // Makes the receiver once |adjust| has set its deps and options.
    void startReceiver(const std::function<void(Receiver::Deps&, Receiver::Options&)>& adjust) {
        live = Live::create(platform, defaults, queue);
        Receiver::Deps deps{live, queue, queue, *sink, displays, defaults};
        Receiver::Options options;
        adjust(deps, options);
        receiver = Receiver::create(std::move(deps), options);
    }

    void TearDown() override {
        receiver.reset();  // lets go of what it holds while the sink is still there
        sink.reset();
    }

    // Runs what is queued, sends what the sink buffered and waits until the server has done
    // it, then reads what reached the recorder.
    void settle() {
        queue.runUntilIdle();
        sink->currentLocation();  // a round trip on the sink's connection
        recorder->pump();
    }

    FakeDisplaySource displaySource{{Rect{0, 0, 1920, 1080}}};
    Displays displays{displaySource};
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    std::shared_ptr<Receiver> receiver;
};

}  // namespace nivlet::test
