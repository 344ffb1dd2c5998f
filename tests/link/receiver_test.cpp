/*
 * Drives a receiver by direct calls such as takeFrame, retireSession and forgetRemote, then reads
 * the pointer's goal, the pending scroll, the sessions and what Live shows. The probe hands out
 * references to the receiver's own state, so tests enter remotes, the active remote and the pause
 * flags without any exchange of packets. Frames act on the pointer and sessions at once, but what
 * is published to Live arrives only when the queue runs, which is why run() comes before the
 * checks on Live. Pointer totals are running sums, so motion shows only from the second total on.
 */
#include "link/receiver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/receiver_harness.h"

namespace nivlet {
namespace {

// Without a pointer argument the frame carries no totals, which is enough to open a session or to
// carry events that a test adds.
Frame frame(std::uint32_t session, std::uint16_t tick,
            std::optional<PointerTotals> pointer = std::nullopt) {
    Frame f;
    f.session = session;
    f.tick = tick;
    f.pointer = pointer;
    return f;
}

// x is a running total in quarter points, not a step: 1000 followed by 1004 moves one point to the
// right.
PointerTotals moveX(std::int32_t x) {
    return PointerTotals{x, 0, 0, 0};
}

DeviceInfo phone(std::string name = "Phone") {
    return DeviceInfo{"iPhone15,2", "iOS 17", std::move(name), 80, false, {}};
}
DeviceInfo watch() {
    return DeviceInfo{"Watch6,1", "watchOS 10", "Watch", 50, true, {}};
}

class ReceiverTest : public ::testing::Test {
  protected:
    // Motion starts from this place, so a goal of (501, 500) means one point to the right.
    ReceiverTest() { h.sink.location = {500, 500}; }

    // Opens a session that has seen no frame yet and makes it the active remote.
    Uuid activate(std::uint32_t session) {
        // The session is entered by hand so that its id can be made active before the first frame.
        // That frame then finds this session and counts as coming from the active remote.
        probe.sessions()[session] = h.receiver->sessionFor(session);
        const Uuid id = probe.sessions().at(session).id;
        probe.activeID() = id;
        return id;
    }

    void run() { h.queue.runUntilIdle(); }

    ReceiverHarness h;
    // Made from h, so it has to be declared after it.
    ReceiverProbe probe = h.probe();
};

TEST_F(ReceiverTest, FirstTotalsOnlySetTheBaseline) {
    activate(1);
    h.receiver->takeFrame(frame(1, 1, moveX(1000)), std::nullopt);
    // The first total has nothing to be compared with. Taking 1000 as a step would throw the
    // pointer 250 points to the side.
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    h.receiver->takeFrame(frame(1, 2, moveX(1004)), std::nullopt);
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{501, 500}));
}

TEST_F(ReceiverTest, TotalsWrapAtThirtyTwoBits) {
    activate(1);
    h.receiver->takeFrame(frame(1, 1, PointerTotals{2147483647, -2147483647 - 1, 0, 0}),
                          std::nullopt);
    // The first total steps from the largest 32-bit value to the smallest and has to count as +1,
    // the second the other way as -1. Plain signed subtraction would overflow here, which C++
    // leaves undefined.
    h.receiver->takeFrame(frame(1, 2, PointerTotals{-2147483647 - 1, 2147483647, 0, 0}),
                          std::nullopt);
    // +1 and −1 quarter points.
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{500.25, 499.75}));
}

// Ticks are compared by their distance modulo 65536. From 65535 to 0 is one step forward, while 10
// to 32780 is 32770 steps, more than half the range, and so reads as 32766 steps back.
TEST_F(ReceiverTest, TickOrderDecidesWhetherTheContinuousPartCounts) {
    const struct {
        const char* name;
        std::uint16_t first;
        std::uint16_t second;
        bool applied;
    } kCases[] = {
        {"newer", 10, 11, true},
        {"same tick", 10, 10, false},
        {"wrap 65535 to 0", 65535, 0, true},
        {"10 to 32780 is older", 10, 32780, false},
        {"older", 10, 9, false},
    };
    std::uint32_t session = 100;
    for (const auto& c : kCases) {
        // Each case needs a session of its own, since a session remembers its last tick and
        // totals.
        ++session;
        activate(session);
        // Removes the goal left by the case before, so that has_value below speaks for this case
        // alone.
        h.receiver->pointer().dropMotion();
        h.receiver->takeFrame(frame(session, c.first, moveX(0)), std::nullopt);
        h.receiver->takeFrame(frame(session, c.second, moveX(40)), std::nullopt);
        EXPECT_EQ(h.receiver->pointer().trackGoal().has_value(), c.applied) << c.name;
        // An older tick must not replace lastTick either, or the frames after it would be judged
        // against the wrong tick.
        EXPECT_EQ(probe.sessions().at(session).lastTick, c.applied ? c.second : c.first) << c.name;
    }
}

TEST_F(ReceiverTest, EventsAreTakenOnceAndInOrder) {
    activate(1);
    auto withEvents = [](std::uint16_t tick, std::vector<std::uint16_t> rseqs) {
        Frame f = frame(1, tick);
        for (auto r : rseqs) f.events.push_back({r, PointerTotals{}, Bytes{4}});
        return f;
    };
    // 5 is taken, 4 is older than 5 and skipped, 6 is taken.
    h.receiver->takeFrame(withEvents(1, {5, 4, 6}), std::nullopt);
    EXPECT_EQ(probe.sessions().at(1).lastRseq, 6);
    // A repeat across frames, and the wrap of the event counter.
    h.receiver->takeFrame(withEvents(2, {6, 65535}), std::nullopt);
    // Modulo 65536, 65535 lies seven steps behind 6, so it is old although the plain number is
    // larger.
    EXPECT_EQ(probe.sessions().at(1).lastRseq, 6);
    h.receiver->takeFrame(withEvents(3, {7, 7, 7}), std::nullopt);
    EXPECT_EQ(probe.sessions().at(1).lastRseq, 7);
}

TEST_F(ReceiverTest, EventTotalsMoveBeforeTheContinuousPart) {
    activate(1);
    h.receiver->takeFrame(frame(1, 1, moveX(0)), std::nullopt);
    Frame f = frame(1, 2, moveX(8));
    f.events.push_back({1, moveX(4), Bytes{4}});
    h.receiver->takeFrame(f, std::nullopt);
    // The event takes the total from 0 to 4 and the frame's own part takes it to 8, one point
    // each. In the other order the event would step back from 8 to 4, leaving the goal at 501 and
    // the stored total at 4.
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{502, 500}));
    EXPECT_EQ(probe.sessions().at(1).totals, moveX(8));

    // Equal totals in an event cause neither a move nor a scroll.
    h.receiver->pointer().dropMotion();
    Frame same = frame(1, 2);  // stale tick: only the event counts
    same.events.push_back({2, moveX(8), Bytes{4}});
    h.receiver->takeFrame(same, std::nullopt);
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), Point{});
}

TEST_F(ReceiverTest, EventScrollDifferencesReachScrollBy) {
    activate(1);
    h.receiver->takeFrame(frame(1, 1, PointerTotals{0, 0, 10, -5}), std::nullopt);
    // This frame has no totals of its own, so the event alone supplies the difference: 13 - 10 = 3
    // and -7 - (-5) = -2. Scroll differences are passed on as they are, without the division by
    // four that movement gets.
    Frame f = frame(1, 1);
    f.events.push_back({1, PointerTotals{0, 0, 13, -7}, Bytes{4}});
    h.receiver->takeFrame(f, std::nullopt);
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{3, -2}));
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
}

TEST_F(ReceiverTest, OnlyTheActiveUnpausedRemoteMoves) {
    activate(1);
    h.receiver->takeFrame(frame(2, 1, moveX(0)), std::nullopt);
    Frame other = frame(2, 2, moveX(400));
    // The aim is added so that both ways of moving are tried; target() would show it if it were
    // followed.
    other.aim = Frame::Aim{100, 100, 5};
    h.receiver->takeFrame(other, std::nullopt);
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    EXPECT_FALSE(h.receiver->pointer().target());
    // Its session still advances.
    EXPECT_EQ(probe.sessions().at(2).totals, moveX(400));
    EXPECT_EQ(probe.sessions().at(2).lastTick, 2);
    EXPECT_EQ(probe.sessions().at(2).heard, h.queue.now());

    // Paused here, totals advance too, so resuming does not replay the pause's motion.
    h.receiver->takeFrame(frame(1, 1, moveX(0)), std::nullopt);
    probe.pausedHere() = true;
    h.receiver->takeFrame(frame(1, 2, moveX(400)), std::nullopt);
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    probe.pausedHere() = false;
    // From 400 to 404 is one point. Had the paused frame's total been dropped, the step would be
    // 404, or 101 points at once.
    h.receiver->takeFrame(frame(1, 3, moveX(404)), std::nullopt);
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{501, 500}));
}

TEST_F(ReceiverTest, FramesOverBluetoothAndWiFi) {
    const Uuid central = Uuid::random();
    activate(1);
    // The second argument tells how the frame came: a central means Bluetooth, nullopt means
    // Wi-Fi. overWiFi follows the latest frame.
    h.receiver->takeFrame(frame(1, 1, moveX(0)), central);
    EXPECT_EQ(probe.sessions().at(1).central, central);
    EXPECT_FALSE(h.receiver->pointer().overWiFi());
    h.receiver->takeFrame(frame(1, 2, moveX(4)), std::nullopt);
    EXPECT_TRUE(h.receiver->pointer().overWiFi());
    // A Wi-Fi frame does not forget which central carried the session.
    EXPECT_EQ(probe.sessions().at(1).central, central);
}

TEST_F(ReceiverTest, RetiredSessionsKeepTheirSequencing) {
    h.receiver->takeFrame(frame(7, 1), std::nullopt);
    // takeFrame is given no datagram number, so highestSeq is set by hand.
    probe.sessions().at(7).highestSeq = 41;
    probe.sessions().at(7).lastRseq = 9;
    const Uuid firstId = probe.sessions().at(7).id;
    h.receiver->retireSession(7);
    EXPECT_FALSE(probe.sessions().contains(7));

    const Session again = h.receiver->sessionFor(7);
    EXPECT_EQ(again.highestSeq, 41u);
    EXPECT_EQ(again.lastRseq, 9);
    // Only the numbering survives. The session gets a new id, and its empty lastTick lets the
    // first frame count whatever its tick.
    EXPECT_NE(again.id, firstId);
    EXPECT_FALSE(again.lastTick);

    // Retiring a number that is not live changes nothing.
    h.receiver->retireSession(12345);
    // The one entry is session 7.
    EXPECT_EQ(probe.retiredCount(), 1u);
}

TEST_F(ReceiverTest, RetiredMemoryDropsTheOldestAfter4096) {
    // One more than the limit, so that retiring 4097 pushes out 1, the oldest.
    for (std::uint32_t n = 1; n <= 4097; ++n) {
        h.receiver->takeFrame(frame(n, 0), std::nullopt);
        // 5 marks what is remembered: a session that was pushed out comes back with 0 instead.
        probe.sessions().at(n).highestSeq = 5;
        h.receiver->retireSession(n);
    }
    EXPECT_EQ(probe.retiredCount(), 4096u);
    EXPECT_FALSE(probe.isRetired(1));
    EXPECT_EQ(h.receiver->sessionFor(1).highestSeq, 0u);
    EXPECT_EQ(h.receiver->sessionFor(2).highestSeq, 5u);
    EXPECT_EQ(h.receiver->sessionFor(4097).highestSeq, 5u);

    // Retiring a remembered number again refreshes it without a second entry.
    h.receiver->takeFrame(frame(2, 0), std::nullopt);
    probe.sessions().at(2).highestSeq = 6;
    h.receiver->retireSession(2);
    // Still full at 4096, now with 6 stored for session 2 in place of the 5.
    EXPECT_EQ(probe.retiredCount(), 4096u);
    EXPECT_EQ(h.receiver->sessionFor(2).highestSeq, 6u);
}

struct PhaseCase {
    const char* name;
    std::function<void(ReceiverTest&)> act;
};

TEST_F(ReceiverTest, PauseHere) {
    // No remote active: nothing is published.
    h.receiver->pauseHere(true);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::waiting);
    EXPECT_FALSE(h.live->toast.get());

    activate(1);
    h.receiver->pauseHere(false);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::live);
    EXPECT_EQ(h.live->toast.get(), Live::Toast::resumed);

    h.receiver->pauseHere(true);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::paused);
    EXPECT_EQ(h.live->toast.get(), Live::Toast::paused);

    // The phase comes from both pause flags, while the toast tells of the action just taken here.
    // So resuming here shows resumed even though the phase stays paused by the other side.
    probe.pausedThere() = true;
    h.receiver->pauseHere(false);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::paused);
    EXPECT_EQ(h.live->toast.get(), Live::Toast::resumed);
}

TEST_F(ReceiverTest, ForgettingRemotes) {
    // Neither known nor active: nothing changes, nothing is published.
    std::vector<Live::Phase> phases;
    auto sub = h.live->phase.subscribe([&](const Live::Phase& p) { phases.push_back(p); });
    int deviceLists = 0;
    auto devicesSub = h.live->devices.subscribe([&](const auto&) { ++deviceLists; });
    h.receiver->forgetRemote(Uuid::random());
    run();
    // The single call is the current value handed over on subscribing; the same goes for the
    // device list.
    EXPECT_EQ(phases.size(), 1u);
    EXPECT_EQ(deviceLists, 1);

    // A session that never became active leaves waiting untouched.
    h.receiver->takeFrame(frame(3, 0), std::nullopt);
    h.receiver->retireSession(3);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::waiting);

    // Two remotes: losing the active one hands over to the other, without a toast.
    const Uuid a = Uuid::random(), b = Uuid::random();
    // The remotes are entered without sessions, since forgetRemote works by id alone.
    probe.remotes()[a] = phone();
    probe.remotes()[b] = watch();
    probe.activeID() = a;
    probe.setPhase(Live::Phase::live);
    h.receiver->forgetRemote(a);
    run();
    EXPECT_EQ(probe.activeID(), b);
    EXPECT_EQ(h.live->phase.get(), Live::Phase::live);
    EXPECT_FALSE(h.live->toast.get());
    EXPECT_EQ(h.live->active.get(), watch());
    EXPECT_EQ(h.live->devices.get(), std::vector<DeviceInfo>{watch()});

    // Losing the last one shows idle with the lost toast.
    h.receiver->forgetRemote(b);
    run();
    EXPECT_FALSE(probe.activeID());
    EXPECT_EQ(h.live->phase.get(), Live::Phase::idle);
    EXPECT_EQ(h.live->toast.get(), Live::Toast::lost);
    EXPECT_FALSE(h.live->active.get());
    EXPECT_TRUE(h.live->devices.get().empty());
}

TEST_F(ReceiverTest, ForgetRemoteWhilePausedHereStaysPaused) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    probe.remotes()[a] = phone();
    probe.remotes()[b] = phone("Other");
    probe.activeID() = a;
    // pausedHere belongs to this side and outlives the lost remote, so the phase stays paused.
    // pausedThere was the lost remote's own state and has to be cleared, or the next remote would
    // take over a pause it never asked for.
    probe.pausedHere() = true;
    probe.pausedThere() = true;
    h.receiver->forgetRemote(a);
    run();
    EXPECT_EQ(h.live->phase.get(), Live::Phase::paused);
    EXPECT_FALSE(probe.pausedThere());
}

TEST_F(ReceiverTest, RetiringTheActiveSessionForgetsItsRemote) {
    const Uuid id = activate(4);
    // Session and remote share one id, which links retiring the session to forgetting the remote.
    // The result is the same as in forgetRemote for the last remote: no active remote, idle, and
    // the lost toast.
    probe.remotes()[id] = phone();
    probe.setPhase(Live::Phase::live);
    h.receiver->retireSession(4);
    run();
    EXPECT_FALSE(probe.activeID());
    EXPECT_EQ(h.live->phase.get(), Live::Phase::idle);
    EXPECT_EQ(h.live->toast.get(), Live::Toast::lost);
}

TEST_F(ReceiverTest, PublishesDevicesSortedByModelAndHoldsAnActivity) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    probe.remotes()[a] = watch();
    probe.remotes()[b] = phone();
    probe.activeID() = a;
    h.receiver->publishRemotes();
    // The activity is taken inside publishRemotes, before the queue runs. It is held while remotes
    // are listed and let go once there are none.
    EXPECT_TRUE(probe.awake());
    run();
    // Plain string order: "Watch…" sorts before "iPhone…".
    EXPECT_EQ(h.live->devices.get(), (std::vector<DeviceInfo>{watch(), phone()}));
    EXPECT_EQ(h.live->active.get(), watch());

    probe.remotes().clear();
    probe.activeID().reset();
    h.receiver->publishRemotes();
    EXPECT_FALSE(probe.awake());
}

TEST_F(ReceiverTest, SelectFamily) {
    const Uuid p = Uuid::random(), w = Uuid::random();
    probe.remotes()[p] = phone();
    probe.remotes()[w] = watch();
    probe.activeID() = p;
    probe.pausedThere() = true;
    probe.setPhase(Live::Phase::paused);

    h.receiver->selectFamily(DeviceInfo::Family::phone);  // already active: nothing
    // Choosing the family that is already active must leave this flag alone, or the phone's pause
    // would be lost.
    EXPECT_TRUE(probe.pausedThere());

    h.receiver->selectFamily(DeviceInfo::Family::watch);
    run();
    EXPECT_EQ(probe.activeID(), w);
    // The flag describes whichever remote is active, so it is reset when another one takes over.
    EXPECT_FALSE(probe.pausedThere());
    EXPECT_EQ(h.live->active.get(), watch());
    // The newly active remote has not paused: the phase says so; no toast.
    EXPECT_EQ(h.live->phase.get(), Live::Phase::live);
    EXPECT_FALSE(h.live->toast.get());
}

// Forgetting a remote that is not active, and choosing another family, publish the phase
// from both pause flags: the other side's pause shows as paused too.
TEST_F(ReceiverTest, PhaseFollowsBothPauseFlags) {
    const struct {
        const char* name;
        bool pausedHere;
        bool pausedThere;
        Live::Phase afterForget;  // the active phone stays, its pause flags with it
        Live::Phase afterSelect;  // the watch takes over: the phone's own pause is gone
    } kCases[] = {
        {"neither side", false, false, Live::Phase::live, Live::Phase::live},
        {"paused there", false, true, Live::Phase::paused, Live::Phase::live},
        {"paused here", true, false, Live::Phase::paused, Live::Phase::paused},
        {"both", true, true, Live::Phase::paused, Live::Phase::paused},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own harness instead of the fixture's, so no flag, remote or phase
        // carries over from the case before.
        ReceiverHarness r;
        ReceiverProbe rp = r.probe();
        const Uuid p = Uuid::random(), w = Uuid::random(), other = Uuid::random();
        rp.remotes()[p] = phone();
        rp.remotes()[w] = watch();
        // A second phone that is not active. Forgetting it must leave the first one active and
        // still publish the phase.
        rp.remotes()[other] = phone("Other");
        rp.activeID() = p;
        rp.pausedHere() = c.pausedHere;
        rp.pausedThere() = c.pausedThere;

        r.receiver->forgetRemote(other);
        r.queue.runUntilIdle();
        EXPECT_EQ(rp.activeID(), p);
        EXPECT_EQ(r.live->phase.get(), c.afterForget);

        r.receiver->selectFamily(DeviceInfo::Family::watch);
        r.queue.runUntilIdle();
        EXPECT_EQ(rp.activeID(), w);
        EXPECT_EQ(r.live->phase.get(), c.afterSelect);
        // The receiver's own phase and the one Live received have to agree.
        EXPECT_EQ(rp.phase(), c.afterSelect);
    }
}

TEST_F(ReceiverTest, LiveCallbacksHopOntoTheQueue) {
    // Setting a value on Live calls back into the receiver, which posts the change to its queue
    // instead of applying it on the spot.
    h.live->speed.set(2.5);
    h.live->pausedHere.set(true);
    EXPECT_EQ(h.receiver->pointer().speed(), 1.0);  // not before the hop runs
    EXPECT_FALSE(probe.pausedHere());
    run();
    EXPECT_EQ(h.receiver->pointer().speed(), 2.5);
    EXPECT_TRUE(probe.pausedHere());

    const Uuid w = Uuid::random();
    probe.remotes()[w] = watch();
    // The callback is called directly here, and its effect waits for the queue in the same way.
    h.live->onSelect(DeviceInfo::Family::watch);
    run();
    EXPECT_EQ(probe.activeID(), w);
}

TEST(ReceiverLifetime, CallbacksAfterTheReceiverIsGoneDoNothing) {
    ReceiverHarness h;
    h.live->speed.set(3);  // queued hop still holds the receiver weakly
    h.receiver.reset();
    // The harness still holds Live, so the callbacks can be called with no receiver behind them,
    // and advancing the queue then runs whatever they posted.
    h.live->pausedHere.set(true);
    h.live->onSelect(DeviceInfo::Family::phone);
    h.queue.advance(1);
    // Getting here without a crash is the whole check.
    SUCCEED();
}

TEST(ReceiverStart, SpeedComesFromTheStoredDefault) {
    // A missing, zero or negative value gives 1.0, and a positive one is held between 0.5 and 2.0:
    // 2.5 becomes 2.0 and 1e-308 becomes 0.5. The limits apply to the stored value read at the
    // start; a speed of 2.5 set through Live is kept as it is.
    const struct {
        std::optional<double> stored;
        double speed;
    } kCases[] = {{std::nullopt, 1.0}, {0.0, 1.0},   {-2.0, 1.0},  {1.5, 1.5},
                  {2.5, 2.0},          {1e308, 2.0}, {1e-308, 0.5}};
    for (const auto& c : kCases) {
        ReceiverHarness h({Rect{0, 0, 1920, 1080}});
        if (c.stored)
            h.defaults.set("speed", *c.stored);
        // The harness has already made its own receiver before the default was stored. The default
        // is read on creation, so a second receiver is made from the same parts.
        auto r = Receiver::create({h.live, h.queue, h.queue, h.sink, h.displays, h.defaults},
                                  {.openWiFi = false});
        // The -1 only labels the case with nothing stored.
        EXPECT_EQ(r->pointer().speed(), c.speed) << c.stored.value_or(-1);
        // A huge or tiny speed that got through could turn the aimed place into infinity or NaN.
        const auto aim = r->pointer().aimPoint(10, -5);
        EXPECT_TRUE(std::isfinite(aim.x) && std::isfinite(aim.y)) << aim.x << "," << aim.y;
    }
}

}  // namespace
}  // namespace nivlet
