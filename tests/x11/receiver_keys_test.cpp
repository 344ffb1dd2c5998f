// The receiver's buttons, keys, text and scrolling through the XTest sink into a real
// X server, read back by an ordinary client window. The receiver runs on the manual
// clock; the server runs on its own, so reads wait for it (bounded).
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/manual_queue.h"
#include "link/frame_encoder.h"
#include "platform/x11/x11_sink.h"
#include "support/fakes.h"
#include "support/receiver_harness.h"
#include "support/x_recorder.h"
#include "support/x_sink_fixture.h"

namespace nivlet {
namespace {

using test::XRecorder;
using Kind = XRecorder::Event::Kind;

// The X pointer state also carries modifier bits such as Shift and Control, so masking with this
// leaves just the held buttons. Core X has state bits for buttons 1 to 5 only; the horizontal
// wheel buttons 6 and 7 can be checked by their events alone.
constexpr unsigned kAnyButton = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// Each test sends packets with frame(), lets the virtual clock and the server catch up through
// runUntil() or settle(), then compares what the recorder's window saw. A fresh fixture is built
// for every test, so no keys, counters or events carry over within the receiver.
class ReceiverOnX11 : public test::ReceiverOnXFixture {
  public:
    void SetUp() override {
        // Returning early from the base SetUp does not end this one, hence the ready() check
        // before anything touches the receiver.
        ReceiverOnXFixture::SetUp();
        if (!ready())
            return;
        startReceiver([](Receiver::Deps&, Receiver::Options& options) {
            options.openWiFi = false;
            options.timing.keyRepeatDelay = 0.5;
            options.timing.keyRepeatInterval = 0.033;
        });
        queue.runUntilIdle();

        // The remote says who it is inside a frame, as a phone does, and becomes active.
        const std::string json =
            R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
        // The braces make one byte of value 6, the packet's type, not six bytes; the JSON follows
        // it directly.
        Bytes info{6};
        info.insert(info.end(), json.begin(), json.end());
        frame({info});
        ASSERT_TRUE(ReceiverProbe(*receiver).activeID());
        // Start from a known spot, away from the corner.
        sink->postMouse(EventType::mouseMoved, {600, 400}, MouseButton::left, {}, 0);
        // The drag test's expected end point is reckoned from this 600, 400 start, so the two must
        // change together.
        settle();
    }

    // One frame from the remote, carrying |packets| as its events.
    void frame(std::vector<Bytes> packets = {}) {
        // The tick rises once per frame, even for an empty one, while rseq rises once per event
        // and runs on across frames. Two identical packets therefore still carry different
        // numbers.
        Frame f;
        f.session = 7;
        f.tick = tick++;
        for (auto& p : packets) f.events.push_back({rseq++, PointerTotals{}, std::move(p)});
        receiver->takeFrame(f, std::nullopt);
    }

    // Runs virtual time in small steps until the client has seen what |done| wants.
    bool runUntil(const std::function<bool()>& done, double virtualLimit = 3) {
        // The condition is tested before the clock moves, so one that already holds costs no
        // virtual time. With the default limit that is about 150 steps of 0.02 s.
        for (double t = 0; t <= virtualLimit; t += 0.02) {
            settle();
            if (done())
                return true;
            queue.advance(0.02);
        }
        // The last pass advances the clock after its check, so what that step produced needs one
        // more look.
        settle();
        return done();
    }

    // The keymap has one bit per keycode, modifiers included, so a stuck Shift fails this just as
    // a stuck letter does.
    bool noKeyDown() {
        settle();
        const auto keys = recorder->keymap();
        return std::all_of(keys.begin(), keys.end(), [](char k) { return k == 0; });
    }
    bool keyDown(unsigned keycode) {
        settle();
        const auto keys = recorder->keymap();
        // Keycode 38, for example, is byte 4, bit 6, since 38 = 4 * 8 + 6.
        return keys[keycode / 8] & (1 << (keycode % 8));
    }
    // As in the X protocol, detail is a keycode for key events and a button number for button
    // events.
    std::size_t count(Kind kind, unsigned detail) {
        const auto events = recorder->only(kind);
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const auto& e) { return e.detail == detail; }));
    }

    std::uint16_t tick = 1;
    std::uint16_t rseq = 1;
};

TEST_F(ReceiverOnX11, TypedTextArrivesAsThoseCharacters) {
    // These characters take 1, 2, 3, 3 and 4 bytes in UTF-8, so each encoded length is tried,
    // including one beyond 16 bits.
    const std::string text = "Hé€日😀";
    Bytes packet{11};
    packet.insert(packet.end(), text.begin(), text.end());
    frame({packet});
    EXPECT_TRUE(runUntil([&] { return recorder->typed() == text; })) << recorder->typed();
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, LineBreaksArriveAsReturn) {
    receiver->keyboard().typeText("a\r\nb");
    // The b comes after the line break, so once it is in, the Return count below is final: CR LF
    // must give one press, not two.
    ASSERT_TRUE(runUntil([&] { return recorder->typed().find('b') != std::string::npos; }))
        << recorder->typed();
    const auto returnKey = XKeysymToKeycode(recorder->display(), XK_Return);
    EXPECT_EQ(count(Kind::keyPress, returnKey), 1u);
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, ShiftAArrivesAsCapitalA) {
    // Packet 14 holds a key code and 1 for down or 0 for up. Shift goes down before the letter and
    // up after it.
    frame({commandPacket(14, 56, 1), commandPacket(14, 0, 1), commandPacket(14, 0, 0),
           commandPacket(14, 56, 0)});
    // And the same as a tap with the Shift bit.
    frame({commandPacket(10, 0, 0x02)});
    EXPECT_TRUE(runUntil([&] { return recorder->typed() == "AA"; })) << recorder->typed();
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, CommandCArrivesAsControlC) {
    frame({commandPacket(14, 55, 1), commandPacket(14, 8, 1), commandPacket(14, 8, 0),
           commandPacket(14, 55, 0)});
    frame({commandPacket(10, 8, 0x01)});
    const auto c = XKeysymToKeycode(recorder->display(), XK_c);
    // The second release means both ways of sending the shortcut have run to their end.
    ASSERT_TRUE(runUntil([&] { return count(Kind::keyRelease, c) == 2; }));
    for (const auto& e : recorder->only(Kind::keyPress)) {
        // The Control key's own presses are recorded too and would fail the checks below.
        if (e.detail != c)
            continue;
        EXPECT_EQ(e.keysym, static_cast<unsigned long>(XK_c));
        EXPECT_TRUE(e.state & ControlMask);
    }
    EXPECT_EQ(count(Kind::keyPress, c), 2u);
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, AHeldKeyComesUpOnceTheRemoteFallsSilent) {
    frame({commandPacket(14, 55, 1), commandPacket(14, 0, 1)});  // Command, A
    const double heard = queue.now();
    const auto a = XKeysymToKeycode(recorder->display(), XK_a);
    settle();
    ASSERT_TRUE(keyDown(a));
    // No frame is sent from here on. The key must hold for about 1.9 s of silence and be up by
    // about 3.3 s, after the 1.4 s advance.
    while (queue.now() < heard + 1.9) {
        queue.advance(0.1);
        ASSERT_TRUE(keyDown(a)) << "released after " << queue.now() - heard << " s";
    }
    // Checked once a second, on a loop that ticks four times a second when idle.
    queue.advance(1.4);
    EXPECT_TRUE(noKeyDown());
    EXPECT_GE(count(Kind::keyRelease, a), 1u);
}

TEST_F(ReceiverOnX11, ARemoteThatKeepsTalkingKeepsTheKeyDown) {
    frame({commandPacket(14, 56, 1)});
    const auto shift = XKeysymToKeycode(recorder->display(), XK_Shift_L);
    // Ten gaps of 0.5 s make 5 s, well beyond the silence that releases a key in the test above.
    // The frames are empty, so merely being heard has to be enough.
    for (int i = 0; i < 10; ++i) {
        queue.advance(0.5);
        frame();
    }
    EXPECT_TRUE(keyDown(shift));
    frame({commandPacket(14, 56, 0)});
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, DragPressesMovesWithButtonOneAndReleases) {
    frame({commandPacket(7, 1)});
    // Moves are sent in quarter points: 4 * 40 and 4 * 20 shift the pointer by 40 and 20, from
    // 600, 400 to 640, 420.
    frame({commandPacket(8, 4 * 40, 4 * 20)});
    // Virtual time passes before the release so that the motion can arrive with the button still
    // down.
    queue.advance(0.2);
    frame({commandPacket(7, 0)});
    ASSERT_TRUE(runUntil([&] { return recorder->only(Kind::buttonRelease).size() == 1; }));

    std::vector<Kind> order;
    bool movedHeld = false;
    for (const auto& e : recorder->events) {
        if (e.kind == Kind::buttonPress || e.kind == Kind::buttonRelease) {
            EXPECT_EQ(e.detail, 1u);
            order.push_back(e.kind);
        }
        // One entry in order means the press has been seen and the release has not.
        if (e.kind == Kind::motion && order.size() == 1 && (e.state & Button1Mask))
            movedHeld = true;
    }
    EXPECT_EQ(order, (std::vector<Kind>{Kind::buttonPress, Kind::buttonRelease}));
    EXPECT_TRUE(movedHeld);
    const auto release = recorder->only(Kind::buttonRelease).front();
    EXPECT_EQ(std::make_pair(release.x, release.y), std::make_pair(640, 420));
    EXPECT_EQ(recorder->buttons() & kAnyButton, 0u);
}

TEST_F(ReceiverOnX11, HeldButtonDragsAndClicksCount) {
    frame({commandPacket(9, 0, 1)});  // left down
    frame({commandPacket(8, 4 * 30, 0)});
    queue.advance(0.2);
    frame({commandPacket(9, 0, 0)});  // left up
    ASSERT_TRUE(runUntil([&] { return count(Kind::buttonRelease, 1) == 1; }));
    bool movedHeld = false;
    for (const auto& e : recorder->only(Kind::motion))
        movedHeld = movedHeld || (e.state & Button1Mask);
    EXPECT_TRUE(movedHeld);
    // A single press and release is expected to leave this counter at 2, not 1.
    EXPECT_EQ(live->clicks.get(), 2);
}

TEST_F(ReceiverOnX11, ScrollArrivesAsWheelButtons) {
    const auto clicks = static_cast<std::int16_t>(3 * X11Sink::kPixelsPerWheelClick);
    frame({commandPacket(3, static_cast<std::uint16_t>(clicks), 0)});
    frame({commandPacket(3, 0, static_cast<std::int16_t>(-2 * X11Sink::kPixelsPerWheelClick))});
    // X reports each wheel click as a press and release: button 4 is up, 5 down, 6 left and 7
    // right. Three clicks' worth of pixels up and two to the right must give exactly those counts.
    ASSERT_TRUE(runUntil([&] {
        return count(Kind::buttonRelease, 4) == 3 && count(Kind::buttonRelease, 7) == 2;
    })) << count(Kind::buttonRelease, 4)
        << " up, " << count(Kind::buttonRelease, 7) << " right";
    EXPECT_EQ(count(Kind::buttonPress, 5), 0u);
    EXPECT_EQ(count(Kind::buttonPress, 6), 0u);
    EXPECT_EQ(recorder->buttons() & kAnyButton, 0u);
}

TEST_F(ReceiverOnX11, MediaKeysArriveAsAudioKeys) {
    frame({commandPacket(12, 0), commandPacket(12, 2)});  // sound up, then a type that is not one
    const auto up = XKeysymToKeycode(recorder->display(), XF86XK_AudioRaiseVolume);
    ASSERT_TRUE(runUntil([&] { return count(Kind::keyRelease, up) == 1; }));
    // A single key press in total shows that the second packet typed nothing.
    EXPECT_EQ(recorder->only(Kind::keyPress).size(), 1u);
    EXPECT_TRUE(noKeyDown());
}

TEST_F(ReceiverOnX11, NothingStaysDownAfterReleaseInputs) {
    frame({commandPacket(7, 1), commandPacket(9, 1, 1), commandPacket(14, 56, 1),
           commandPacket(14, 59, 1), commandPacket(14, 0, 1), commandPacket(14, 8, 1)});
    settle();
    // Without something held first, the checks after releaseInputs() would pass for no reason.
    ASSERT_FALSE(noKeyDown());
    ASSERT_NE(recorder->buttons() & (Button1Mask | Button3Mask), 0u);

    receiver->releaseInputs();
    EXPECT_TRUE(noKeyDown());
    EXPECT_EQ(recorder->buttons() & kAnyButton, 0u);
    // Nothing comes back later either (no repeat, no stray press).
    queue.advance(1);
    // One second outlasts the 0.5 s repeat delay and leaves room for about 15 repeats at 0.033 s,
    // so a repeat left running would show.
    EXPECT_TRUE(noKeyDown());
    EXPECT_EQ(recorder->buttons() & kAnyButton, 0u);
}

TEST_F(ReceiverOnX11, NothingStaysDownWhenTheRemotePausesOrLeaves) {
    // Leaving comes last because the loop undoes either pause at its start but does not introduce
    // a retired remote again.
    const struct {
        const char* name;
        std::function<void(ReceiverOnX11&)> act;
    } kCases[] = {
        {"pauses from its side", [](ReceiverOnX11& t) { t.frame({commandPacket(5, 1)}); }},
        {"is paused here", [](ReceiverOnX11& t) { t.receiver->pauseHere(true); }},
        {"leaves", [](ReceiverOnX11& t) { t.receiver->retireSession(7); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each side's pause is lifted separately, this one here and the remote's by the packet
        // below, so the next case can press keys again.
        receiver->pauseHere(false);
        frame({commandPacket(5, 0)});
        frame({commandPacket(9, 1, 1), commandPacket(14, 58, 1), commandPacket(14, 1, 1)});
        settle();
        ASSERT_FALSE(noKeyDown());
        c.act(*this);
        EXPECT_TRUE(noKeyDown());
        EXPECT_EQ(recorder->buttons() & kAnyButton, 0u);
    }
}

}  // namespace
}  // namespace nivlet
