/*
 * Runs receivers that listen on a real datagram socket and checks how they treat what a test
 * remote sends. A test builds a frame with frameWith and passes it to exchange with a datagram
 * number, then compares the acknowledgements and looks through the probe at the sessions and the
 * reply counter. An expected Ack lists the session, the reply counter, the session's last event
 * number and the number of the datagram it answers. The receiver takes datagrams when a test runs
 * the queue or calls readDatagrams itself, so sending alone changes nothing.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "support/receiver_harness.h"
#include "support/test_remote.h"

namespace nivlet {
namespace {

using Ack = TestRemote::Ack;

// Each number in rseqs becomes one event with zero totals and a one-byte packet. The order is kept
// and repeated or falling numbers pass through, so a test can offer events the session has already
// taken. The frame has no pointer totals of its own.
Frame frameWith(std::uint32_t session, std::uint16_t tick, bool wantAck = false,
                std::vector<std::uint16_t> rseqs = {}) {
    Frame f;
    f.session = session;
    f.tick = tick;
    f.wantAck = wantAck;
    for (auto r : rseqs) f.events.push_back(Frame::Event{r, PointerTotals{}, Bytes{0x7E}});
    return f;
}

// A receiver listening on a free loopback port, on virtual time, and one remote.
struct WiFiHarness : ReceiverHarness {
    WiFiHarness()
        : ReceiverHarness({Rect{0, 0, 1920, 1080}},
                          [](Receiver::Deps&, Receiver::Options& o) {
                              // Port 0 lets the system choose, so two harnesses can be open at
                              // once without a clash. The number actually bound comes from port().
                              o.openWiFi = true;
                              o.wifiPort = 0;
                          }),
          remote(receiver->key(), receiver->port()) {}

    // Sends and lets the receiver take what arrived.
    std::vector<Ack> exchange(const Frame& f, std::uint32_t sequence) {
        remote.send(f, sequence);
        queue.runUntilIdle();
        return remote.acks();
    }

    // As a member of the derived struct it is built after the base, whose receiver must already
    // have its key and its bound port.
    TestRemote remote;
};

TEST(DatagramSocket, ListensAndSaysOnWhichPort) {
    // Capturing has to start before the harness is built, because the line is printed while the
    // receiver is being created.
    testing::internal::CaptureStdout();
    WiFiHarness h;
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(h.receiver->port(), 0);
    EXPECT_GE(h.probe().socket(), 0);
    EXPECT_EQ(out, "Listening for Wi-Fi on port " + std::to_string(h.receiver->port()) + ".\n");
}

TEST(DatagramSocket, TakenPortFallsBackToASystemChosenOne) {
    // Hold a port on the wildcard address, as another copy of the agent would.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port is still 0 here, so bind takes a port that is free right now, and getsockname
    // writes the chosen one back into a.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    // sockaddr_in holds the port in network byte order, so it is converted before it is used as an
    // option.
    const std::uint16_t taken = ntohs(a.sin_port);

    testing::internal::CaptureStdout();
    ReceiverHarness h({Rect{0, 0, 1920, 1080}}, [taken](Receiver::Deps&, Receiver::Options& o) {
        o.openWiFi = true;
        o.wifiPort = taken;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::uint16_t port = h.receiver->port();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, taken);
    EXPECT_EQ(out, "Listening for Wi-Fi on port " + std::to_string(port) + ".\n");

    TestRemote remote(h.receiver->key(), port);
    // A round trip shows that the fallback socket receives and answers, beyond having a number to
    // report.
    remote.send(frameWith(3, 1, true), 1);
    h.queue.runUntilIdle();
    EXPECT_EQ(remote.acks(), (std::vector<Ack>{{3, 1, 0, 1}}));
    ::close(holder);
}

// Both receivers are alive together, so a key shared within the process would show up as equal.
TEST(DatagramSocket, KeyIsFreshPerReceiver) {
    WiFiHarness a;
    WiFiHarness b;
    EXPECT_NE(a.receiver->key(), b.receiver->key());
    EXPECT_NE(a.receiver->key(), DatagramKey{});
}

// One harness serves all five exchanges, so the second field of the Acks counts on. Datagram 7
// gets no reply and uses up no number: the replies before it are 1 and 2, the next is 3.
TEST(DatagramIntake, AcknowledgementsCarryLastRseqAndTheDatagramsNumber) {
    WiFiHarness h;
    // Two events, no request: still acknowledged, with the later event's number.
    EXPECT_EQ(h.exchange(frameWith(7, 1, false, {9, 10}), 5), (std::vector<Ack>{{7, 1, 10, 5}}));
    // Asked for, no events: the session's last event number stays.
    EXPECT_EQ(h.exchange(frameWith(7, 2, true), 6), (std::vector<Ack>{{7, 2, 10, 6}}));
    // Neither asked for nor carrying events: nothing comes back.
    EXPECT_EQ(h.exchange(frameWith(7, 3, false), 7), std::vector<Ack>{});
    // Events that are all repeats: acknowledged with what the session holds.
    EXPECT_EQ(h.exchange(frameWith(7, 4, false, {8, 10}), 9), (std::vector<Ack>{{7, 3, 10, 9}}));
    // A fresh session that asks before any event reports 0; the reply counter is shared.
    EXPECT_EQ(h.exchange(frameWith(8, 1, true), 1), (std::vector<Ack>{{8, 4, 0, 1}}));
    EXPECT_EQ(h.remote.unopened, 0);
    // Five datagrams gave four replies, the same 4 that the last Ack carries.
    EXPECT_EQ(h.probe().replySeq(), 4u);
}

TEST(DatagramIntake, StoresTheSendersAddressAndSequence) {
    WiFiHarness h;
    h.exchange(frameWith(21, 1, true), 40);
    const Session& s = h.probe().sessions().at(21);
    EXPECT_EQ(s.highestSeq, 40u);
    ASSERT_TRUE(s.address);
    // The address is kept as plain bytes. The size check must stop the test on failure, since the
    // memcpy below would read past the end of a shorter buffer.
    ASSERT_EQ(s.address->size(), sizeof(sockaddr_in));
    sockaddr_in from{};
    std::memcpy(&from, s.address->data(), sizeof from);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(ntohs(from.sin_port), h.remote.localPort());
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    // A datagram brings no central, so the session is left without one.
    EXPECT_FALSE(s.central);
}

// Everything a stranger or the network can do to a datagram, against a session that has
// taken datagram 5 with event 3. Each is dropped: no reply, nothing changes.
TEST(DatagramIntake, BadDatagramsAreDroppedWithoutReplyOrChange) {
    WiFiHarness base;
    const DatagramKey key = base.receiver->key();
    // Sealed by hand instead of sent with send, so the exact bytes are at hand to be replayed and
    // cut short below.
    const Bytes accepted = base.remote.seal(frameWith(7, 1, true, {3}), 5);
    // The envelope's session is given apart from the frame's, so a case can make the two disagree.
    // Sealing has to succeed even for datagrams the receiver must refuse, because the result is
    // dereferenced at once.
    auto sealed = [&](const Frame& f, std::uint32_t envelopeSession, std::uint32_t seq,
                      Direction d = Direction::toReceiver, const DatagramKey* k = nullptr) {
        return *sealDatagram(k ? *k : key, encodeFrame(f), envelopeSession, seq, d);
    };
    // A good next datagram with one bit flipped; a negative index counts from the end.
    auto changed = [&](int at) {
        Bytes b = base.remote.seal(frameWith(7, 2, true, {4}), 6);
        // For at = -1 the sum with the unsigned size comes out as size - 1, the last byte. Index 9
        // lies just behind the 8-byte header.
        b[at < 0 ? b.size() + at : static_cast<std::size_t>(at)] ^= 0x01;
        return b;
    };
    DatagramKey otherKey = key;
    // XOR with 0xFF changes the byte whatever its value, so the two keys surely differ.
    otherKey[0] ^= 0xFF;
    Frame huge = frameWith(7, 2, true);
    // Ten events of 200 packet bytes make 2200 bytes with their section headers. Several events
    // are needed because a section's length is one byte, which leaves at most 237 for a packet.
    for (std::uint16_t r = 4; r < 14; ++r)
        huge.events.push_back(Frame::Event{r, {}, Bytes(200, 0x7E)});
    // Sealed with the right key, session and a new number, so only the frame decoder can refuse
    // it, by the marker 0x82.
    const Bytes notAFrame =
        *sealDatagram(key, Bytes{0x82, 7, 0, 0, 0, 2, 0}, 7, 6, Direction::toReceiver);

    // Datagrams sealed anew carry number 6, above the 5 already taken, unless the number is what
    // the case is about. Otherwise the sequence check would drop them first and hide a missing
    // check elsewhere.
    const struct {
        const char* name;
        Bytes datagram;
    } kCases[] = {
        {"replayed byte for byte", accepted},
        {"same sequence, new content", sealed(frameWith(7, 2, true, {4}), 7, 5)},
        {"older sequence", sealed(frameWith(7, 2, true, {4}), 7, 4)},
        {"sequence 0 on a fresh session", sealed(frameWith(8, 1, true, {1}), 8, 0)},
        {"forged tag", changed(-1)},
        {"changed ciphertext", changed(9)},
        {"changed session in the header", changed(0)},
        {"changed sequence in the header", changed(4)},
        {"23 bytes", Bytes(accepted.begin(), accepted.begin() + 23)},
        {"header only", Bytes(accepted.begin(), accepted.begin() + 8)},
        {"empty", {}},
        {"sealed as an acknowledgement",
         sealed(frameWith(7, 2, true, {4}), 7, 6, Direction::toRemote)},
        {"frame of another session", sealed(frameWith(9, 2, true, {4}), 7, 6)},
        {"frame of this session in another envelope", sealed(frameWith(7, 2, true, {4}), 9, 6)},
        {"not a frame", notAFrame},
        {"other key", sealed(frameWith(7, 2, true, {4}), 7, 6, Direction::toReceiver, &otherKey)},
        {"longer than the receive buffer", sealed(huge, 7, 6)},
        {"garbage", Bytes(64, 0xA5)},
    };
    base.remote.sendRaw(accepted);
    base.queue.runUntilIdle();
    ASSERT_EQ(base.remote.acks(), (std::vector<Ack>{{7, 1, 3, 5}}));
    // These are copies, so every case is compared with the state right after the one good
    // datagram.
    const auto sessionsBefore = base.probe().sessions();
    const auto callsBefore = base.sink.calls;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        base.remote.sendRaw(c.datagram);
        base.queue.runUntilIdle();
        EXPECT_TRUE(base.remote.receiveAll().empty());
        EXPECT_EQ(base.probe().sessions(), sessionsBefore);
        // The counter stands at 1 from the acknowledgement above, so a refused datagram does not
        // even use up a reply number.
        EXPECT_EQ(base.probe().replySeq(), 1u);
        EXPECT_EQ(base.sink.calls, callsBefore);
    }
    // And the session still takes the next good datagram.
    EXPECT_EQ(base.exchange(frameWith(7, 2, true, {4}), 6), (std::vector<Ack>{{7, 2, 4, 6}}));
}

TEST(DatagramIntake, ARetiredSessionKeepsRejectingOldNumbers) {
    WiFiHarness h;
    ASSERT_EQ(h.exchange(frameWith(42, 1, true, {5}), 100).size(), 1u);
    h.receiver->retireSession(42);
    ASSERT_TRUE(h.probe().isRetired(42));
    ASSERT_FALSE(h.probe().sessions().contains(42));

    // The retired session is remembered with 100 as its highest number. An equal number and a
    // lower one are both refused, and a refused datagram does not reopen the session.
    EXPECT_TRUE(h.exchange(frameWith(42, 2, true, {6}), 100).empty());
    EXPECT_TRUE(h.exchange(frameWith(42, 2, true, {6}), 1).empty());
    EXPECT_FALSE(h.probe().sessions().contains(42));
    // A higher number brings it back, continuing from the remembered event number.
    EXPECT_EQ(h.exchange(frameWith(42, 2, true, {4}), 101), (std::vector<Ack>{{42, 2, 5, 101}}));
    // The reopened session counts from 101 at once, so a second datagram with that number is a
    // repeat.
    EXPECT_TRUE(h.exchange(frameWith(42, 3, true), 101).empty());
}

// Unlike ticks and event numbers, datagram numbers are compared as plain values. Once 0xFFFFFFFF
// is taken, 0 and 1 are old.
TEST(DatagramIntake, SequenceNumbersDoNotWrap) {
    WiFiHarness h;
    EXPECT_EQ(h.exchange(frameWith(5, 1, true), 0xFFFFFFFF).size(), 1u);
    EXPECT_TRUE(h.exchange(frameWith(5, 2, true), 0).empty());
    EXPECT_TRUE(h.exchange(frameWith(5, 3, true), 1).empty());
}

TEST(DatagramIntake, DrainsEverythingWaiting) {
    WiFiHarness h;
    for (std::uint32_t q = 1; q <= 50; ++q)
        h.remote.send(frameWith(11, static_cast<std::uint16_t>(q), true), q);
    // An empty datagram in the queue does not stop the drain.
    h.remote.sendRaw({});
    h.remote.send(frameWith(11, 51, true), 51);
    // Called directly rather than through the queue, so this one call has to take all 52
    // datagrams.
    h.receiver->intake().readDatagrams();  // one readiness event
    const auto acks = h.remote.acks();
    ASSERT_EQ(acks.size(), 51u);
    // Reply number and datagram number rise together, so nothing was skipped or reordered, and the
    // empty datagram used up no reply.
    for (std::uint32_t i = 0; i < 51; ++i) EXPECT_EQ(acks[i], (Ack{11, i + 1, 0, i + 1}));
}

TEST(DatagramIntake, ActiveRemoteMovesThePointer) {
    WiFiHarness h;
    Frame f = frameWith(3, 1, true);
    f.pointer = PointerTotals{1000, 0, 0, 0};
    h.exchange(f, 1);
    // The first frame both opened session 3, which must exist before its id can be read, and set
    // the baseline of 1000.
    h.probe().activeID() = h.probe().sessions().at(3).id;
    h.sink.location = {500, 500};

    f.tick = 2;
    // Totals count quarter points and only the difference matters: (1004 - 1000) / 4 = 1.
    f.pointer->moveX = 1004;  // one point to the right
    h.exchange(f, 2);
    EXPECT_TRUE(h.receiver->pointer().overWiFi());
    // The move is played out as virtual time passes. Only the last one is compared, since there
    // may be steps on the way.
    h.queue.advance(0.1);
    const auto moves = h.sink.only<RecordingSink::Mouse>();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().type, EventType::mouseMoved);
    EXPECT_EQ(moves.back().location, (Point{501, 500}));
}

TEST(DatagramIntake, TheKeyIsNeverPrinted) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        WiFiHarness h;
        h.exchange(frameWith(1, 1, true, {1}), 1);
        // Bytes that were never sealed take the refusal path, which must not print the key either.
        h.remote.sendRaw(Bytes(30, 0));
        h.queue.advance(1.5);
        const DatagramKey key = h.receiver->key();
        // Capturing ends before the checks, so a failure message reaches the normal output. The
        // key is looked for both as hex and as raw bytes.
        const std::string out =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find(toHex(key)), std::string::npos);
        EXPECT_EQ(out.find(std::string(key.begin(), key.end())), std::string::npos);
    }
}

}  // namespace
}  // namespace nivlet
