// What the receiver does with input when a remote comes and goes: letting go of what
// it held, its silence, its frames' totals. The owners' own behaviour is tested in input/.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "link/frame_encoder.h"
#include "remote_fixture.h"

namespace nivlet {
namespace {

using namespace recorded;

// One tick of the frame loop at its fast rate of 240 a second; runScroll steps the clock by half
// of it.
constexpr double kTick = 1.0 / 240;

// A receiver put in the live phase with no session and no active remote, so each test decides
// which sessions exist and when they were last heard. h must stay declared before probe, whose
// initializer calls h.probe(). Advancing by 0 runs work that is already due, and clear() then
// drops whatever that recorded.
class SilenceTest : public ::testing::Test {
  protected:
    SilenceTest() {
        h.sink.location = {500, 500};
        probe.setPhase(Live::Phase::live);
        h.queue.advance(0);
        h.sink.clear();
    }

    ReceiverHarness h;
    ReceiverProbe probe = h.probe();
};

// --- Nothing stays held after the remote is gone ---

// Every key and button that went down has come up again.
void expectBalanced(const std::vector<Call>& calls) {
    // A sum per key code: +1 for a down and -1 for an up, so above zero means a key left down and
    // below zero a release without a press. Modifiers count too, as their flagsChanged events are
    // recorded as Key.
    std::map<std::uint16_t, int> keys;
    int buttons = 0;
    for (const auto& call : calls) {
        if (const auto* k = std::get_if<Key>(&call)) {
            // A repeat is a further down without an up of its own. Counted, one press with two
            // repeats and its release would end at 1 + 1 + 1 - 1 = 2 although the key is up.
            if (k->autorepeat)
                continue;
            keys[k->keyCode] += k->direction == KeyDirection::down ? 1 : -1;
        } else if (const auto* m = std::get_if<Mouse>(&call)) {
            switch (m->type) {
                case EventType::leftMouseDown:
                case EventType::rightMouseDown:
                    ++buttons;
                    break;
                case EventType::leftMouseUp:
                case EventType::rightMouseUp:
                    --buttons;
                    break;
                default:
                    break;
            }
        }
    }
    for (const auto& [code, balance] : keys) EXPECT_EQ(balance, 0) << "key " << code;
    EXPECT_EQ(buttons, 0);
}

// Holds something of each kind: the left button through a drag, the right button, the modifiers 59
// and 56, and key 2, so a path that forgets one kind fails expectNothingHeld.
void holdEverything(RemoteFixture& f) {
    f.buttons().beginDrag(std::nullopt);
    f.buttons().setButton(MouseButton::right, true, true);
    f.keyboard().setKey(59, true);
    f.keyboard().setKey(56, true);
    f.keyboard().setKey(2, true);
}

void expectNothingHeld(RemoteFixture& f) {
    EXPECT_FALSE(f.buttons().dragging());
    EXPECT_FALSE(f.buttons().held());
    EXPECT_TRUE(f.keyboard().heldKeys().empty());
    EXPECT_EQ(f.keyboard().heldFlags(), 0u);
    EXPECT_FALSE(f.keyboard().repeating());
    expectBalanced(f.calls());
    // And nothing comes later: no repeat, no stray event.
    const std::size_t count = f.calls().size();
    f.h.queue.advance(1);
    EXPECT_EQ(f.calls().size(), count);
}

// Each row takes the remote away by another path, and all must end the same way. The fixture is
// built anew per row, since a row may change the roster, end the session or destroy the receiver.
TEST(RemoteGone, PausedLostReplacedOrSilentLeavesNothingHeld) {
    const struct {
        const char* name;
        std::function<void(RemoteFixture&)> act;
    } kCases[] = {
        {"paused here", [](RemoteFixture& f) { f.r().pauseHere(true); }},
        {"paused from the Live switch",
         [](RemoteFixture& f) {
             // The checks that follow look at the state at once, so work that onPause left on the
             // queue has to run first.
             f.h.live->onPause(true);
             f.h.queue.runUntilIdle();
         }},
        {"forgotten", [](RemoteFixture& f) { f.r().forgetRemote(f.remote); }},
        {"replaced by a watch",
         [](RemoteFixture& f) {
             // The watch is put among the known remotes beforehand, because choosing a family
             // needs a remote of that family to change to.
             const Uuid watch = Uuid::random();
             f.probe().remotes()[watch] =
                 DeviceInfo{"Watch6,1", "watchOS 10", "Watch", 50, false, {}};
             f.r().selectFamily(DeviceInfo::Family::watch);
         }},
        {"paused from its side",
         [](RemoteFixture& f) {
             f.r().handlePacket(Bytes{5, 1, 0, 0, 0}, f.remote);
         }},
        {"replaced by a remote that describes itself",
         [](RemoteFixture& f) {
             // The description travels as JSON text behind a first byte of 6. It comes under a
             // random id, so the sender is a newcomer while the fixture's phone is still active
             // and holding input.
             const std::string json =
                 R"({"model":"iPhone16,1","os":"18.0","battery":50,"charging":false,"name":"B"})";
             Bytes packet{6};
             packet.insert(packet.end(), json.begin(), json.end());
             f.r().handlePacket(packet, Uuid::random());
         }},
        {"its Wi-Fi session times out", [](RemoteFixture& f) { f.h.queue.advance(11); }},
        {"the receiver goes away", [](RemoteFixture& f) { f.h.receiver.reset(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RemoteFixture f(timing(0.5, 0.1, 0.02));
        holdEverything(f);
        c.act(f);
        // Without a receiver there is no keyboard or button state to ask, and f.buttons() would go
        // through an empty pointer. The sink belongs to the harness and outlives the receiver, so
        // the recorded events can still be balanced.
        if (f.h.receiver) {
            expectNothingHeld(f);
        } else {
            expectBalanced(f.calls());
        }
    }
}

TEST(RemoteGone, SilenceReleasesKeysAfterTwoSeconds) {
    RemoteFixture f(timing(0.5, 0.1, 0.02));
    // Moves the last frame to 0.3 s, away from the start of the clock, so the two seconds are
    // shown to run from when the remote was last heard and not from when the receiver began.
    f.h.queue.advance(0.3);
    f.hear();
    const double heard = f.h.queue.now();
    f.keyboard().setKey(55, true);
    f.keyboard().setKey(8, true);
    // Looks for the release of key 8 alone; the modifier 55 is checked afterwards, as the last
    // event.
    auto released = [&] {
        for (const auto& k : f.h.sink.only<Key>())
            if (k.keyCode == 8 && k.direction == KeyDirection::up)
                return true;
        return false;
    };
    // Goes from 0.3 s to about 2.3 s in steps of 0.01 and looks after each one, so an early
    // release fails with the time at which it came.
    while (f.h.queue.now() < heard + 2.0) {
        f.h.queue.advance(0.01);
        ASSERT_FALSE(released()) << "after " << f.h.queue.now() - heard;
    }
    // The check runs once a second on a loop that may tick only 4 times a second.
    f.h.queue.advance(1.26);
    // The worst case after the limit is one second between checks plus a quarter second until the
    // next tick, 1.25 s in all, which 1.26 s just covers.
    EXPECT_TRUE(released());
    // The modifier is released last and with no flags left, so key 8 came up while 55 was still
    // held.
    EXPECT_EQ(f.h.sink.only<Key>().back(), flagsChanged(55, KeyDirection::up, 0));
    EXPECT_TRUE(f.keyboard().heldKeys().empty());
    expectBalanced(f.calls());
}

TEST(RemoteGone, ARemoteThatKeepsTalkingKeepsItsKeys) {
    RemoteFixture f(timing(0.5, 0.5, 0.1));
    f.keyboard().setKey(56, true);
    f.keyboard().setKey(0, true);
    // Twenty rounds of half a second make 10 s, five times the silence limit, yet no gap between
    // frames is longer than 0.5 s. What counts is the time since the last frame, not how long a
    // key is held.
    for (int i = 0; i < 20; ++i) {
        f.h.queue.advance(0.5);
        f.hear();
    }
    EXPECT_EQ(f.keyboard().heldKeys(), (std::vector<std::uint16_t>{56, 0}));
    EXPECT_EQ(f.keyboard().repeating(), 0);
}

TEST(KeyRepeat, EndsWithTheReceiver) {
    auto f = std::make_unique<RemoteFixture>(timing(0.5, 0.1, 0.02));
    f->r().keyboard().setKey(0, true);
    // The queue lives on in the harness, so a repeat timer left behind would still fire. Ending
    // the receiver may post releases of its own; clearing the sink afterwards leaves just what
    // comes later.
    f->h.receiver.reset();
    f->h.sink.clear();
    f->h.queue.advance(1);
    EXPECT_TRUE(f->calls().empty());
}

// Posts of one scroll on the running frame loop.
std::vector<Scroll> runScroll(RemoteFixture& f, int ticks) {
    // The sink must hold no scroll on entry: the size of its whole record is compared with the
    // posts gathered here, so an older scroll would be taken for a new one.
    std::vector<Scroll> posts;
    for (int i = 0; i < 2 * ticks; ++i) {
        // Half-tick steps: at most one tick runs per step.
        f.h.queue.advance(kTick / 2);
        const auto scrolls = f.h.sink.only<Scroll>();
        if (scrolls.size() > posts.size()) {
            EXPECT_EQ(scrolls.size(), posts.size() + 1);
            posts.push_back(scrolls.back());
        }
    }
    return posts;
}

TEST(Scrolling, RemoteTotalsScrollWithHeldModifiers) {
    RemoteFixture f;
    f.keyboard().setKey(59, true);  // Control
    // Totals are running sums, not steps. The frame at tick 100 sets the starting point at 0, and
    // the one at tick 101 raises scrollV to 10, so 10 pixels are owed. The expected posts add up
    // to that, 4 + 2 + 1 + 1 + 2, and each carries the Control flag.
    PointerTotals totals;
    Frame frame;
    frame.session = RemoteFixture::kSession;
    frame.tick = 100;
    frame.pointer = totals;
    f.r().takeFrame(frame, std::nullopt);
    totals.scrollV = 10;
    frame.tick = 101;
    frame.pointer = totals;
    f.r().takeFrame(frame, std::nullopt);
    const auto run = runScroll(f, 20);
    const EventFlags control = flag::control;
    EXPECT_EQ(
        run,
        (std::vector<Scroll>{
            {4, 0, control}, {2, 0, control}, {1, 0, control}, {1, 0, control}, {2, 0, control}}));
}

// A remote's script as it sends it: each step one frame whose event carries the
// unchanged totals, a frame's time apart. Whatever follows, the scroll is posted whole.
TEST(Scrolling, EveryPixelArrivesWhateverComesAround) {
    // The scroll packet asks for 100 down the vertical and -7 across, the sums expected at the end
    // of every case. The other packets are there to get in its way.
    const Bytes click = commandPacket(1);
    const Bytes scroll = commandPacket(3, 100, -7);
    const Bytes tap = commandPacket(10, 0, 0);
    const Bytes keyDown = commandPacket(14, 0, 1);
    const Bytes keyUp = commandPacket(14, 0, 0);
    const Bytes text{11, 'a'};
    const Bytes move = commandPacket(8, 40, 0);
    struct Case {
        const char* name;
        std::vector<Bytes> script;
    };
    const std::vector<Case> cases = {
        {"scroll alone", {scroll}},
        {"click, scroll", {click, scroll}},
        {"scroll, key", {scroll, tap}},
        {"scroll, key down and up", {scroll, keyDown, keyUp}},
        {"scroll, text", {scroll, text}},
        {"scroll, click", {scroll, click}},
        {"move, scroll, key", {move, scroll, tap}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        Frame frame;
        frame.session = RemoteFixture::kSession;
        frame.tick = 100;
        frame.pointer = PointerTotals{};
        f.r().takeFrame(frame, std::nullopt);
        std::uint16_t rseq = 1;
        for (const auto& packet : c.script) {
            Frame step;
            // Ticks and event numbers both rise from frame to frame, so no step looks like a
            // repeat of an earlier one. The totals stay at zero, which leaves the packets as the
            // sole source of movement.
            step.session = RemoteFixture::kSession;
            step.tick = ++frame.tick;
            step.events.push_back(Frame::Event{rseq++, PointerTotals{}, packet});
            f.r().takeFrame(step, std::nullopt);
            // A sixtieth of a second is four ticks of the fast loop, so the next packet can arrive
            // while the scroll is still being paid out.
            f.h.queue.advance(1.0 / 60);
        }
        f.h.queue.advance(1);
        std::int64_t vertical = 0;
        std::int64_t horizontal = 0;
        for (const auto& s : f.h.sink.only<Scroll>()) {
            vertical += s.vertical;
            horizontal += s.horizontal;
        }
        EXPECT_EQ(vertical, 100);
        EXPECT_EQ(horizontal, -7);
        // The sums alone would not show a remainder kept for later; nothing may be left owing
        // either.
        EXPECT_EQ(f.buttons().scrollLeft(), Point{});
    }
}

// --- Letting go of everything ---

TEST(ReleaseInputs, LetsGoInOrderAndDropsPendingWork) {
    RemoteFixture f;
    f.pointer().moveBy(30, 0);
    f.h.queue.advance(0.2);  // the motion has arrived at its goal
    const Point goal{530, 500};
    ASSERT_EQ(f.h.sink.location, goal);
    f.buttons().beginDrag(std::nullopt);
    f.buttons().setButton(MouseButton::right, true, true);
    f.keyboard().setKey(56, true);  // Shift
    f.keyboard().setKey(0, true);   // A
    // Leaves an aim and 50 pixels of scroll unfinished. Both must be dropped, not completed: the
    // events expected below stay at (530, 500) and contain no scroll.
    f.pointer().aimAt(5, 5, std::nullopt);
    f.buttons().scrollBy(50, 0);
    f.h.sink.clear();

    f.r().releaseInputs();
    const EventFlags shift = flag::shift;
    // The order matters to whoever receives the events: buttons come up first, then the ordinary
    // key, then Shift. Everything before the last event therefore still carries the Shift flag,
    // and the last one carries 0.
    EXPECT_EQ(f.calls(),
              (std::vector<Call>{
                  Mouse{EventType::leftMouseDragged, goal, MouseButton::left, {}, shift},
                  Mouse{EventType::leftMouseUp, goal, MouseButton::left, clickState(1), shift},
                  Mouse{EventType::rightMouseUp, goal, MouseButton::right, clickState(1), shift},
                  keyEvent(0, KeyDirection::up, shift),
                  flagsChanged(56, KeyDirection::up, 0),
              }));
    EXPECT_FALSE(f.buttons().dragging());
    EXPECT_FALSE(f.buttons().held());
    EXPECT_FALSE(f.pointer().target());
    EXPECT_FALSE(f.pointer().trackGoal());
    EXPECT_EQ(f.buttons().scrollLeft(), Point{});
    EXPECT_TRUE(f.keyboard().heldKeys().empty());
    EXPECT_EQ(f.keyboard().heldFlags(), 0u);
    EXPECT_FALSE(f.keyboard().repeating());

    // Nothing that was pending shows up later, and the loop falls back to its slow rate.
    f.h.sink.clear();
    f.h.queue.advance(1);
    EXPECT_TRUE(f.calls().empty());
    EXPECT_FALSE(f.pointer().frameLoopFast());
    // One for the left drag and one for the right button.
    EXPECT_EQ(f.h.live->clicks.get(), 2);
}

TEST(ReleaseInputs, WithNothingHeldPostsNothing) {
    RemoteFixture f;
    f.r().releaseInputs();
    // Runs whatever was put off, so an event posted late would be caught too.
    f.h.queue.runUntilIdle();
    EXPECT_TRUE(f.calls().empty());
    EXPECT_EQ(f.h.live->clicks.get(), 0);
}

TEST_F(SilenceTest, SilentWiFiSessionsAreSwept) {
    Frame f;
    f.session = 1;
    h.receiver->takeFrame(f, std::nullopt);
    f.session = 2;
    h.receiver->takeFrame(f, Uuid::random());  // Bluetooth: never swept for silence
    // Session 1 must still be there after 10.5 s and gone after 11.5 s. Session 2 has been silent
    // just as long, but its frame came with a peer id.
    h.queue.advance(10.5);
    EXPECT_TRUE(probe.sessions().contains(1));
    h.queue.advance(1.0);
    EXPECT_FALSE(probe.sessions().contains(1));
    EXPECT_TRUE(probe.sessions().contains(2));
}

TEST_F(SilenceTest, HeldKeysOfASilentRemoteAreReleased) {
    Frame f;
    f.session = 1;
    h.receiver->takeFrame(f, std::nullopt);
    // The session got its id when the frame arrived, so it is read back from the table. Making it
    // the active remote ties the held key to this session's silence.
    probe.activeID() = probe.sessions().at(1).id;
    h.receiver->keyboard().setKey(0, true);
    // 1.9 s is short of the two-second limit; the 3.1 s reached below are past it and past a
    // further one-second check.
    h.queue.advance(1.9);
    EXPECT_FALSE(h.receiver->keyboard().heldKeys().empty());
    h.queue.advance(1.2);
    EXPECT_TRUE(h.receiver->keyboard().heldKeys().empty());
}

}  // namespace
}  // namespace nivlet
