// The headless object graph in this process, on its real queues, so a test can hold the
// receiver's key and play a remote against it.
#include "app/agent/headless_agent.h"

#include <gtest/gtest.h>

#include <future>

#include "base/asio_main_queue.h"
#include "support/receiver_harness.h"
#include "support/recording_sink.h"
#include "support/test_remote.h"

namespace nivlet {
namespace {

// Runs |task| on the receiver's queue and waits for its answer.
template <class F>
auto onReceiverQueue(Receiver& receiver, F task) {
    std::packaged_task<decltype(task())()> job(std::move(task));
    auto answer = job.get_future();
    receiver.queue().post([&job] { job(); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
}

// Hands every call to a RecordingSink that the test owns, so it outlives the agent.
class ForwardingSink final : public EventSink {
  public:
    explicit ForwardingSink(RecordingSink& target) : target_(target) {}
    Point currentLocation() override { return target_.currentLocation(); }
    void postMouse(EventType t, Point at, MouseButton b, MouseFields f, EventFlags h) override {
        target_.postMouse(t, at, b, f, h);
    }
    void postScroll(std::int32_t v, std::int32_t h, EventFlags flags) override {
        target_.postScroll(v, h, flags);
    }
    void postKey(std::uint16_t k, KeyDirection d, EventFlags f, std::optional<EventType> t,
                 std::optional<std::int64_t> a) override {
        target_.postKey(k, d, f, t, a);
    }
    void postUnicode(KeyDirection d, std::u16string_view u) override { target_.postUnicode(d, u); }
    void postSystemDefined(EventFlags f, std::int16_t s, std::int64_t d1,
                           std::int64_t d2) override {
        target_.postSystemDefined(f, s, d1, d2);
    }

  private:
    RecordingSink& target_;
};

struct AgentRig {
    AgentRig() {
        InputBackend backend;
        backend.makeSink = [this](WorkQueue&) {
            return std::make_unique<ForwardingSink>(recording);
        };
        backend.displays = std::make_unique<FixedDisplaySource>();
        backend.trusted = [] { return true; };
        agent = std::make_unique<HeadlessAgent>(main, defaults, std::move(backend),
                                                HeadlessAgent::Options{AimTuning{}, 0});
        port = onReceiverQueue(agent->receiver(), [this] { return agent->receiver().port(); });
    }

    AsioMainQueue main;
    MemoryDefaults defaults;
    RecordingSink recording;  // touched on the receiver's queue while the agent lives
    std::unique_ptr<HeadlessAgent> agent;
    std::uint16_t port = 0;
};

Frame frameWith(std::uint32_t session, std::uint16_t tick, std::vector<std::uint16_t> rseqs) {
    Frame f;
    f.session = session;
    f.tick = tick;
    for (auto r : rseqs) f.events.push_back(Frame::Event{r, PointerTotals{}, Bytes{0x7E}});
    return f;
}

TEST(HeadlessAgent, ServesARemoteOverWiFi) {
    testing::internal::CaptureStdout();
    AgentRig rig;
    ASSERT_NE(rig.port, 0);
    Receiver& receiver = rig.agent->receiver();
    TestRemote remote(receiver.key(), rig.port);

    remote.send(frameWith(0xA1, 1, {4, 5}), 9);
    const auto reply = remote.receiveWithin(10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(remote.openAck(*reply), (TestRemote::Ack{0xA1, 1, 5, 9}));

    // The same datagram again is a replay: no second acknowledgement. The next good one
    // is answered, which also shows the replay was seen and dropped before it.
    remote.send(frameWith(0xA1, 1, {4, 5}), 9);
    remote.send(frameWith(0xA1, 2, {6}), 10);
    const auto next = remote.receiveWithin(10);
    ASSERT_TRUE(next);
    EXPECT_EQ(remote.openAck(*next), (TestRemote::Ack{0xA1, 2, 6, 10}));

    const DatagramKey key = receiver.key();
    rig.agent.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Listening for Wi-Fi on port " + std::to_string(rig.port) + ".\n");
    EXPECT_EQ(out.find(toHex(key)), std::string::npos);
}

TEST(HeadlessAgent, TheActiveRemoteMovesThePointerOnTheRealFrameLoop) {
    AgentRig rig;
    Receiver& receiver = rig.agent->receiver();
    TestRemote remote(receiver.key(), rig.port);
    Frame f = frameWith(0xB2, 1, {});
    f.wantAck = true;
    f.pointer = PointerTotals{0, 0, 0, 0};
    remote.send(f, 1);
    ASSERT_TRUE(remote.receiveWithin(10));
    onReceiverQueue(receiver, [&] {
        ReceiverProbe probe(receiver);
        probe.activeID() = probe.sessions().at(0xB2).id;
        rig.recording.location = {100, 100};
        return 0;
    });

    f.tick = 2;
    f.pointer->moveX = 40;  // ten points right
    remote.send(f, 2);
    ASSERT_TRUE(remote.receiveWithin(10));
    // The frame loop eases towards the goal on real time; bounded wait for it to arrive.
    Point last{};
    for (int i = 0; i < 500 && last != Point{110, 100}; ++i) {
        last = onReceiverQueue(receiver, [&] { return rig.recording.location; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(last, (Point{110, 100}));
}

TEST(HeadlessAgent, GoingAwayReleasesWhatARemoteHolds) {
    AgentRig rig;
    Receiver& receiver = rig.agent->receiver();
    constexpr std::uint16_t kA = 0x00;
    onReceiverQueue(receiver, [&] {
        receiver.keyboard().setKey(kA, true);
        return 0;
    });
    rig.agent.reset();  // the queue has stopped: the recording is ours again
    const auto keys = rig.recording.only<RecordingSink::Key>();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().keyCode, kA);
    EXPECT_EQ(keys.front().direction, KeyDirection::down);
    EXPECT_EQ(keys.back().keyCode, kA);
    EXPECT_EQ(keys.back().direction, KeyDirection::up);
}

}  // namespace
}  // namespace nivlet
