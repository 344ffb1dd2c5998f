#include <gtest/gtest.h>

#include "link/frame_encoder.h"
#include "support/fake_hid_device.h"
#include "support/receiver_harness.h"

namespace nivlet {
namespace {

using Phase = Live::Phase;
using Toast = Live::Toast;

// Adds two bytes to a plain command, so 5 bytes become 7. For kind 0 the tests read the stamp back
// through lastRemoteMs(), which the 5-byte form leaves empty.
Bytes stamped(std::uint8_t kind, std::uint16_t a, std::int16_t b, std::uint16_t stamp) {
    Bytes out = commandPacket(kind, a, b);
    appendU16(out, stamp);
    return out;
}

// The text follows the kind byte directly, with no length and no terminator, so it ends where the
// packet ends. The same layout carries JSON (kinds 6 and 15) and typed text (kind 11).
Bytes withText(std::uint8_t kind, std::string_view text) {
    Bytes out{kind};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Model and name are pasted in without JSON escaping, so neither may contain a quote or a
// backslash.
std::string infoJson(std::string model, int battery = 80, std::string name = "") {
    return R"({"model":")" + model + R"(","os":"11.0","battery":)" + std::to_string(battery) +
           R"(,"charging":false,"name":")" + name + R"("})";
}

// Equal arguments give identical bytes, which the repeat test counts on. Changing the battery
// alone gives an update to a remote that is already known.
Bytes deviceInfo(std::string model, int battery = 80) {
    return withText(6, infoJson(std::move(model), battery));
}

// A receiver on the harness, with what Live was told recorded as it happened.
struct Dispatch : ::testing::Test {
    explicit Dispatch(bool withPad = false)
        : h({Rect{0, 0, 1920, 1080}}, [this, withPad](Receiver::Deps& d, Receiver::Options&) {
              if (withPad)
                  d.padFactory = fakeHidFactory(record);
          }) {
        subs.push_back(h.live->toast.subscribe([this](const std::optional<Toast>& t) {
            if (t)
                toasts.push_back(*t);
        }));
        subs.push_back(h.live->phase.subscribe([this](const Phase& p) { phases.push_back(p); }));
        subs.push_back(h.live->devices.subscribe([this](const auto&) { ++devicePublications; }));
        subs.push_back(h.live->look.subscribe([this](const auto&) { ++lookAssignments; }));
        h.live->onFind = [this] { ++finds; };
        clear();
        h.sink.location = {500, 500};
    }

    // Live hears of changes through the queue and not inside handlePacket. Running the queue dry
    // here lets a test check Live's values as soon as this returns.
    void send(const Bytes& packet, const Uuid& from) {
        h.receiver->handlePacket(packet, from);
        h.queue.runUntilIdle();
    }
    // Leaves finds alone: the table test zeroes it before each case, and
    // LookAndFindNeedAKnownSender counts on across its steps.
    void clear() {
        toasts.clear();
        phases.clear();
        devicePublications = 0;
        lookAssignments = 0;
    }
    std::optional<Uuid> active() { return h.probe().activeID(); }

    // Must stay above h, because the constructor's lambda hands it to the pad factory and members
    // are initialised in order of declaration. The fixture's share keeps it alive after a test
    // destroys the receiver, so the last reports can still be read.
    std::shared_ptr<HidRecord> record = std::make_shared<HidRecord>();
    ReceiverHarness h;
    // Declared after h and therefore destroyed before it, so the subscriptions go before the Live
    // they were made on.
    std::vector<Subscription> subs;
    std::vector<Toast> toasts;
    std::vector<Phase> phases;
    int devicePublications = 0;
    int lookAssignments = 0;
    int finds = 0;
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
};

// Chooses the pad by fixture type, since TEST_F offers no way to pass a constructor argument.
struct DispatchWithPad : Dispatch {
    DispatchWithPad() : Dispatch(true) {}
};

// Calls handlePacket directly instead of send(), to look at the state before the queue runs: the
// receiver is already live while no toast has arrived yet.
TEST_F(Dispatch, FirstMoveActivatesTheSenderAndMoves) {
    h.receiver->handlePacket(commandPacket(8, 40, -20), first);
    EXPECT_EQ(active(), first);
    EXPECT_EQ(h.probe().phase(), Phase::live);
    EXPECT_TRUE(toasts.empty()) << "Live hears of it through the main queue only";
    h.queue.runUntilIdle();
    EXPECT_EQ(h.live->phase.get(), Phase::live);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected}));
    // Moves count in quarters of a point: 40 / 4 = 10 and -20 / 4 = -5, added to the start at
    // (500, 500).
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{510, 495}));
}

// Once a remote is active, a command from another neither takes over nor acts. The loop tries a
// move, a scroll, a pause and a centring, and the checks after it cover the trace each would have
// left.
TEST_F(Dispatch, CommandsFromAnotherRemoteChangeNothing) {
    send(commandPacket(8, 4, 4), first);
    const auto goal = h.receiver->pointer().trackGoal();
    clear();
    for (const Bytes& p : {commandPacket(8, 400, 400), commandPacket(3, 10, 0), commandPacket(5, 1),
                           commandPacket(4)}) {
        send(p, second);
    }
    EXPECT_EQ(active(), first);
    EXPECT_EQ(h.receiver->pointer().trackGoal(), goal);
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{0, 0}));
    EXPECT_FALSE(h.probe().pausedThere());
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(phases.empty());
}

// The cases share one receiver, so state left by an early one would also fail the later ones. The
// last two packets are well formed and are refused for their sender, who is neither active nor
// described. The 4-byte move is one byte short of a full command.
TEST_F(Dispatch, MalformedPacketsAreIgnoredAndActivateNothing) {
    const struct {
        const char* name;
        Bytes packet;
    } kCases[] = {
        {"empty", {}},
        {"4-byte move", {8, 40, 0, 0}},
        {"kind only", {8}},
        {"kind 16", commandPacket(16, 1, 1)},
        {"kind 255", commandPacket(255, 1, 1)},
        {"device info that is not JSON", withText(6, "{")},
        {"device info without battery",
         withText(6, R"({"model":"M","os":"1","charging":false,"name":"N"})")},
        {"bare device info kind", {6}},
        {"text from nobody", withText(11, "hi")},
        {"look from nobody", withText(15, R"({"on":true})")},
    };
    for (const auto& c : kCases) {
        send(c.packet, first);
        EXPECT_FALSE(active()) << c.name;
        EXPECT_TRUE(h.probe().remotes().empty()) << c.name;
        EXPECT_FALSE(h.receiver->pointer().trackGoal()) << c.name;
        EXPECT_EQ(h.probe().phase(), Phase::waiting) << c.name;
    }
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(lookAssignments, 0);
}

// New device info takes over even while another remote is active, and it first lets go of what
// that remote held. Otherwise a key or button would stay down, since its release would come from a
// sender that is no longer heard. The scroll still to be delivered is dropped as well.
TEST_F(Dispatch, DeviceInfoFromASecondRemoteTakesOver) {
    send(deviceInfo("Watch7,9"), first);
    EXPECT_EQ(active(), first);
    send(commandPacket(14, 0x38, 1), first);  // shift down
    send(commandPacket(14, 0, 1), first);     // A down
    send(commandPacket(9, 0, 1), first);      // left button down
    send(commandPacket(3, 30, 0), first);
    ASSERT_EQ(h.receiver->keyboard().heldKeys().size(), 2u);
    ASSERT_EQ(h.receiver->buttons().held(), MouseButton::left);
    clear();
    // Empties the sink after the presses, so that the events counted below come from the takeover
    // alone.
    h.sink.clear();

    send(deviceInfo("iPhone17,1"), second);
    EXPECT_EQ(active(), second);
    EXPECT_TRUE(h.receiver->keyboard().heldKeys().empty());
    EXPECT_EQ(h.receiver->keyboard().heldFlags(), 0u);
    EXPECT_FALSE(h.receiver->buttons().held());
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{0, 0}));
    // One release for each held key, shift included. Which comes first is not checked.
    const auto ups = h.sink.only<RecordingSink::Key>();
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].direction, KeyDirection::up);
    EXPECT_EQ(ups[1].direction, KeyDirection::up);
    const auto mouse = h.sink.only<RecordingSink::Mouse>();
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0].type, EventType::leftMouseUp);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected}));
    EXPECT_EQ(h.live->phase.get(), Phase::live);
    ASSERT_TRUE(h.live->active.get());
    EXPECT_EQ(h.live->active.get()->model, "iPhone17,1");
    ASSERT_EQ(h.live->devices.get().size(), 2u);
    // Capital W (0x57) comes before small i (0x69), so the order follows character codes; ignoring
    // case would put the iPhone first.
    EXPECT_EQ(h.live->devices.get()[0].model, "Watch7,9");  // sorted by model
    EXPECT_TRUE(h.probe().awake());
    // The first remote is no longer heard.
    h.sink.clear();
    send(commandPacket(8, 40, 0), first);
    send(commandPacket(14, 4, 1), first);
    // The takeover left no goal, and a move from the former remote must not set one.
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    EXPECT_TRUE(h.sink.calls.empty());
}

// Info equal to what is stored for that remote must do nothing. If it activated its sender, a
// remote that repeats its description would take control back from the one in use.
TEST_F(Dispatch, SameDeviceInfoTwiceHasNoEffect) {
    send(deviceInfo("Watch7,9"), first);
    send(deviceInfo("iPhone17,1"), second);
    clear();
    send(deviceInfo("Watch7,9"), first);
    EXPECT_EQ(active(), second);
    EXPECT_EQ(devicePublications, 0);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(phases.empty());

    // Only the battery changed: stored and republished, the active remote stays.
    send(deviceInfo("Watch7,9", 41), first);
    // A changed battery updates the stored entry and publishes the list once, without a toast, a
    // phase change or a takeover.
    EXPECT_EQ(active(), second);
    EXPECT_EQ(h.probe().remotes().at(first).battery, 41);
    EXPECT_EQ(devicePublications, 1);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(h.live->devices.get()[0].battery, 41);
}

// The local pause does not keep a remote from connecting: it becomes active and its toast shows,
// while the phase reports paused.
TEST_F(Dispatch, DeviceInfoIsAcceptedWhilePausedHere) {
    h.probe().pausedHere() = true;
    send(deviceInfo("Watch7,9"), first);
    EXPECT_EQ(active(), first);
    EXPECT_EQ(h.live->phase.get(), Phase::paused);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected}));
    EXPECT_FALSE(h.probe().pausedThere());
}

// pausedThere belongs to the remote that set it. When another takes over, the flag is cleared, or
// the newcomer would start out paused by a remote that is no longer heard.
TEST_F(Dispatch, DeviceInfoClearsTheRemotesOwnPause) {
    send(commandPacket(5, 1), first);
    EXPECT_TRUE(h.probe().pausedThere());
    send(deviceInfo("Watch7,9"), second);
    EXPECT_FALSE(h.probe().pausedThere());
    EXPECT_EQ(h.live->phase.get(), Phase::live);
}

TEST_F(Dispatch, PauseFromTheRemote) {
    // A move by nothing, sent to make first active.
    send(commandPacket(8, 0, 0), first);
    // Pausing here also reports through the queue, so the queue is run and the lists cleared
    // before the remote's own pause is tested.
    h.receiver->pauseHere(true);
    h.queue.runUntilIdle();
    clear();

    send(commandPacket(5, 1), first);
    EXPECT_TRUE(h.probe().pausedThere());
    EXPECT_EQ(h.live->phase.get(), Phase::paused);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::paused}));

    // The two pauses are separate flags and the phase is paused while either is set. The resumed
    // toast follows the remote's flag, so it shows even though the phase does not change.
    send(commandPacket(5, 0), first);
    EXPECT_FALSE(h.probe().pausedThere());
    EXPECT_EQ(h.live->phase.get(), Phase::paused) << "still paused here";
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::paused, Toast::resumed}));

    h.receiver->pauseHere(false);
    // 0x100 has a zero low byte, so this fails if just one byte of the value is looked at.
    send(commandPacket(5, 0x100), first);  // any non-zero value pauses
    EXPECT_EQ(h.live->phase.get(), Phase::paused);
    send(commandPacket(5, 0), first);
    EXPECT_EQ(h.live->phase.get(), Phase::live);
}

// A remote's pause lets go of keys, drag and pointer goal at the moment it arrives, but later
// commands from that remote still act. This differs from pausing here, which blocks them.
TEST_F(Dispatch, TheRemotesPauseReleasesButBlocksNothing) {
    send(commandPacket(14, 3, 1), first);
    send(commandPacket(7, 1), first);
    ASSERT_TRUE(h.receiver->buttons().dragging());
    send(commandPacket(5, 1), first);
    EXPECT_TRUE(h.receiver->keyboard().heldKeys().empty());
    EXPECT_FALSE(h.receiver->buttons().dragging());
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    // The goal was dropped by the pause, so this move starts again from (500, 500): 40 / 4 = 10 on
    // each axis.
    send(commandPacket(8, 40, 40), first);
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{510, 510}));
    send(commandPacket(3, 7, 0), first);
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{7, 0}));
    // Resuming lets go of nothing further.
    send(commandPacket(14, 3, 1), first);
    send(commandPacket(5, 0), first);
    EXPECT_EQ(h.receiver->keyboard().heldKeys(), (std::vector<std::uint16_t>{3}));
}

// While paused here, a first command still makes its sender active and shows the connected toast,
// but has no effect of its own. The loop then tries a scroll, an aim, a click and a centring from
// that active remote.
TEST_F(Dispatch, PausedHereBlocksCommandsButNotTheirActivation) {
    // Sets the flag directly, without calling pauseHere(), so the toast list holds nothing but
    // what the packets cause.
    h.probe().pausedHere() = true;
    send(commandPacket(8, 40, 40), first);
    EXPECT_EQ(active(), first);
    EXPECT_EQ(h.live->phase.get(), Phase::paused);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected}));
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    for (const Bytes& p : {commandPacket(3, 10, 10), commandPacket(0, 100, 100), commandPacket(1),
                           commandPacket(4)}) {
        send(p, first);
    }
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{0, 0}));
    EXPECT_FALSE(h.receiver->pointer().target());
    EXPECT_EQ(h.live->clicks.get(), 0);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected}));
}

// The first value travels as an unsigned 16-bit number but is read as signed for scrolls, moves
// and aims: -12 is sent as 65524 and must come back as -12.
TEST_F(Dispatch, CommandValuesAndTheirSigns) {
    send(commandPacket(3, static_cast<std::uint16_t>(-12), 5), first);
    EXPECT_EQ(h.receiver->buttons().scrollLeft(), (Point{-12, 5}));
    send(commandPacket(8, static_cast<std::uint16_t>(-8), -4), first);
    // Negative moves are quartered too: -8 / 4 = -2 and -4 / 4 = -1, giving (498, 499).
    EXPECT_EQ(h.receiver->pointer().trackGoal(), (Point{498, 499}));

    send(commandPacket(0, static_cast<std::uint16_t>(-250), 1050), first);
    // Aim values are hundredths: -250 becomes -2.5 and 1050 becomes 10.5.
    EXPECT_DOUBLE_EQ(h.receiver->pointer().aimLeft(), -2.5);
    EXPECT_DOUBLE_EQ(h.receiver->pointer().aimUp(), 10.5);
    EXPECT_FALSE(h.receiver->pointer().lastRemoteMs()) << "5 bytes: no remote stamp";
    EXPECT_TRUE(h.receiver->pointer().target());
    send(stamped(0, 100, -100, 0xBEEF), first);
    // 0xBEEF has its top bit set, so the stamp has to be read as unsigned.
    EXPECT_EQ(h.receiver->pointer().lastRemoteMs(), 0xBEEF);
    EXPECT_DOUBLE_EQ(h.receiver->pointer().aimUp(), -1.0);
    // Bytes past the stamp change nothing.
    Bytes longer = stamped(0, 300, 0, 0x1234);
    longer.push_back(9);
    send(longer, first);
    EXPECT_EQ(h.receiver->pointer().lastRemoteMs(), 0x1234);
}

// Kinds 1 and 2 both add to the click count, with or without a stamp. The last click comes from a
// remote that is not active and leaves the count at 2.
TEST_F(Dispatch, CentredShowsAToastAndClicksAreCounted) {
    send(commandPacket(4), first);
    EXPECT_EQ(toasts, (std::vector<Toast>{Toast::connected, Toast::centered}));
    EXPECT_FALSE(h.receiver->pointer().trackGoal());
    send(commandPacket(1), first);
    send(stamped(2, 0, 0, 99), first);
    EXPECT_EQ(h.live->clicks.get(), 2);
    send(commandPacket(1), second);
    EXPECT_EQ(h.live->clicks.get(), 2);
}

// Kind 15 carries either a find request or a look. A find needs the JSON boolean true, not the
// string "true". An on or fade value beside it still leaves it a find, while a size of 3 turns it
// into a look. A size of 20 is cut to 8, and a value of the wrong type, a non-object or broken
// JSON changes nothing.
TEST_F(Dispatch, FindRequestsAndLooks) {
    send(deviceInfo("iPhone17,1"), first);
    const struct {
        const char* json;
        bool find;
        std::optional<PointerLook> look;  // what Live.look becomes
    } kCases[] = {
        {R"({"find":true})", true, std::nullopt},
        {R"({"find":true,"on":false,"fade":true})", true, std::nullopt},
        {R"({"find":false})", false, defaultLook},
        {R"({"find":true,"size":3})", false,
         PointerLook{false, PointerLook::Style::arrow, 3, "FFFFFF", true, false}},
        {R"({"find":"true"})", false, defaultLook},
        {R"({"on":true,"style":"dot","size":20})", false,
         PointerLook{true, PointerLook::Style::dot, 8, "FFFFFF", true, false}},
        {R"({"find":false,"on":"yes"})", false, std::nullopt},
        {R"([true])", false, std::nullopt},
        {R"({"on":true)", false, std::nullopt},
    };
    for (const auto& c : kCases) {
        // With the look emptied first, an expected nullopt proves that nothing was assigned.
        // Otherwise the look from the previous case would still be there.
        h.live->look.set(std::nullopt);
        finds = 0;
        send(withText(15, c.json), first);
        EXPECT_EQ(finds, c.find ? 1 : 0) << c.json;
        EXPECT_EQ(h.live->look.get(), c.look) << c.json;
    }
}

TEST_F(Dispatch, LookIsAssignedOnlyWhenItChanges) {
    send(deviceInfo("iPhone17,1"), first);
    const Bytes look = withText(15, R"({"on":true,"style":"halo","color":"00FF00"})");
    h.probe().pausedHere() = true;  // looks do not depend on pausing
    send(look, first);
    EXPECT_EQ(lookAssignments, 1);
    send(look, first);
    // Same look written differently: the key order has changed and size is spelled out as 4.0,
    // which equals the size used when none is given. Looks are compared by their parsed values,
    // not by their bytes.
    send(withText(15, R"({"style":"halo","on":true,"color":"00FF00","size":4.0})"), first);
    EXPECT_EQ(lookAssignments, 1);
    send(withText(15, R"({"on":false})"), first);
    EXPECT_EQ(lookAssignments, 2);
    EXPECT_EQ(h.live->look.get(), defaultLook);
}

// A sender counts as known if it is active or has described itself. The first two packets come
// from one that is neither, so neither the find nor the look gets through.
TEST_F(Dispatch, LookAndFindNeedAKnownSender) {
    send(withText(15, R"({"find":true})"), first);
    send(withText(15, R"({"on":true})"), first);
    EXPECT_EQ(finds, 0);
    EXPECT_EQ(lookAssignments, 0);
    // An active sender that never described itself is known enough.
    send(commandPacket(4), first);
    send(withText(15, R"({"find":true})"), first);
    EXPECT_EQ(finds, 1);
    // A described remote that is not active is too.
    send(deviceInfo("Watch7,9"), second);
    // first never sent device info, so losing its active place leaves it unknown again and this
    // request is dropped. The one from second raises the count to 2.
    send(withText(15, R"({"find":true})"), first);
    send(withText(15, R"({"find":true})"), second);
    EXPECT_EQ(finds, 2) << "first was forgotten as active when second took over";
    h.live->onFind = nullptr;
    send(withText(15, R"({"find":true})"), second);  // nobody listens: nothing happens
}

// Typed text neither makes a first sender active nor takes control from the remote that has it.
TEST_F(Dispatch, TextNeverActivates) {
    send(withText(11, "hello"), first);
    EXPECT_FALSE(active());
    send(commandPacket(8), first);
    send(withText(11, "hi"), second);
    EXPECT_EQ(active(), first);
}

TEST_F(Dispatch, ClicksDragsAndButtonsReachTheSink) {
    using Mouse = RecordingSink::Mouse;
    // Empties the sink after reading it, so each call returns the events since the one before.
    auto types = [this] {
        std::vector<EventType> out;
        for (const auto& m : h.sink.only<Mouse>()) out.push_back(m.type);
        h.sink.clear();
        return out;
    };
    send(commandPacket(1), first);
    EXPECT_EQ(types(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown,
                                               EventType::leftMouseUp}));
    send(stamped(2, 0, 0, 500), first);
    EXPECT_EQ(types(), (std::vector<EventType>{EventType::mouseMoved, EventType::rightMouseDown,
                                               EventType::rightMouseUp}));
    send(commandPacket(7, 1), first);
    EXPECT_TRUE(h.receiver->buttons().dragging());
    EXPECT_EQ(types(), (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDown}));
    send(commandPacket(7, 0), first);
    EXPECT_FALSE(h.receiver->buttons().dragging());
    // Ending a drag sends a final dragged event before the button goes up.
    EXPECT_EQ(types(),
              (std::vector<EventType>{EventType::leftMouseDragged, EventType::leftMouseUp}));

    // Kind 9: a ≠ 0 is the right button; b = 1 counts toward multi-clicks, b = 2 starts afresh.
    const struct {
        std::uint16_t a;
        std::int16_t b;
        EventType type;
        std::int64_t clickState;
    } kButtons[] = {
        {0, 1, EventType::leftMouseDown, 1},  {0, 0, EventType::leftMouseUp, 1},
        {0, 1, EventType::leftMouseDown, 2},  {0, 0, EventType::leftMouseUp, 2},
        {0, 2, EventType::leftMouseDown, 1},  {0, 0, EventType::leftMouseUp, 1},
        {0, -1, EventType::leftMouseDown, 1}, {0, 0, EventType::leftMouseUp, 1},
        {5, 1, EventType::rightMouseDown, 1}, {5, 0, EventType::rightMouseUp, 1},
    };
    h.queue.advance(1);  // away from the clicks above
    for (const auto& c : kButtons) {
        // Advances for the press rows alone; the release must follow its press without a gap.
        if (c.a != 0 && c.b != 0)
            h.queue.advance(1);  // the right press starts its own count
        h.sink.clear();
        send(commandPacket(9, c.a, c.b), first);
        const auto m = h.sink.only<Mouse>();
        h.sink.clear();
        ASSERT_EQ(m.size(), 1u) << c.a << " " << c.b;
        EXPECT_EQ(m[0].type, c.type) << c.a << " " << c.b;
        EXPECT_EQ(m[0].fields.clickState, c.clickState) << c.a << " " << c.b;
    }
}

TEST_F(Dispatch, KeysTextAndMediaKeysReachTheSink) {
    using Key = RecordingSink::Key;
    // Written out byte by byte to show the layout: kind 10, key code 0x000B and flags 0x0002, each
    // low byte first. One packet yields both the press and the release.
    send(Bytes{10, 0x0B, 0x00, 0x02, 0x00}, first);  // B with shift
    auto keys = h.sink.only<Key>();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (Key{0x0B, KeyDirection::down, flag::shift, std::nullopt, std::nullopt}));
    EXPECT_EQ(keys[1].direction, KeyDirection::up);
    h.sink.clear();

    // For kind 14 the second value is the state: 7 presses like any non-zero value, and 0
    // releases.
    send(commandPacket(14, 0x24, 7), first);
    send(commandPacket(14, 0x24, 0), first);
    keys = h.sink.only<Key>();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].keyCode, 0x24);
    EXPECT_EQ(keys[0].direction, KeyDirection::down);
    EXPECT_EQ(keys[1].direction, KeyDirection::up);
    h.sink.clear();

    // One packet makes a full key stroke, hence two events for each accepted number.
    for (const std::uint16_t a : {0, 1, 7, 16, 17, 18}) {
        send(commandPacket(12, a), first);
        EXPECT_EQ(h.sink.only<RecordingSink::SystemDefined>().size(), 2u) << a;
        h.sink.clear();
    }
    // 0x100 would pass as the accepted 0 if just its low byte were compared.
    for (const std::uint16_t a : {2, 3, 6, 8, 15, 19, 0x100, 0xFFFF}) {
        send(commandPacket(12, a), first);
        EXPECT_TRUE(h.sink.calls.empty()) << a;
    }

    send(withText(11, "h\xC3\xA9"), first);
    const auto text = h.sink.only<RecordingSink::Unicode>();
    ASSERT_EQ(text.size(), 2u);
    // The two UTF-8 bytes C3 A9 arrive as the single UTF-16 unit 00E9.
    EXPECT_EQ(text[0].units, u"h\u00E9");
    h.sink.clear();
    // Covers a cut-off sequence, a bad continuation byte, overlong forms, a surrogate, a value
    // above U+10FFFF, a five-byte form and a lone continuation byte. In "ok\xFF" the valid start
    // must not be typed either: the text is checked as a whole before anything is sent.
    for (const char* bad :
         {"\xC3", "\xC3\x28", "\xF0\x80\x80\x80", "\xE0\x9F\xBF", "\xC0\xAF", "\xE0\x80\xAF",
          "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "ok\xFF", "\x80"}) {
        send(withText(11, bad), first);
        EXPECT_TRUE(h.sink.calls.empty()) << toHex(withText(11, bad));
    }
    send(withText(11, "\xF0\x9F\x98\x80"), first);  // U+1F600 is fine
    EXPECT_FALSE(h.sink.calls.empty());
    h.sink.clear();

    // Not from a remote that is not active, and not while paused here.
    send(withText(11, "x"), second);
    send(commandPacket(14, 0x24, 1), second);
    h.probe().pausedHere() = true;
    send(withText(11, "x"), first);
    send(commandPacket(10, 0x0B), first);
    send(commandPacket(12, 0), first);
    EXPECT_TRUE(h.sink.calls.empty());
}

// Kind 13 takes a button number and a state. Numbers 17 and 0xFFFF are no buttons and must leave
// no report, as the count at the end confirms.
TEST_F(DispatchWithPad, GamepadButtonsPressThePad) {
    send(commandPacket(13, 0, 1), first);   // a, activates
    send(commandPacket(13, 17, 1), first);  // not a button
    send(commandPacket(13, 0xFFFF, 1), first);
    send(commandPacket(13, 16, 1), first);   // r2
    send(commandPacket(13, 11, 5), first);   // up, any non-zero presses
    send(commandPacket(13, 0, 0), first);    // a up
    send(commandPacket(13, 16, 1), second);  // not active
    VirtualPad* pad = h.receiver->pad();
    ASSERT_TRUE(pad);
    // 0x80 is r2 alone, as a has been released. The up button is kept in the dpad set and not in
    // these bits.
    EXPECT_EQ(pad->buttons(), 0x80);
    EXPECT_EQ(pad->dpad(), (std::set<GamepadButton>{GamepadButton::up}));
    h.probe().pausedHere() = true;
    send(commandPacket(13, 1, 1), first);
    EXPECT_EQ(pad->buttons(), 0x80);
    h.probe().pausedHere() = false;

    // A new remote describing itself lets go of the pad.
    send(deviceInfo("iPhone17,1"), second);
    EXPECT_EQ(pad->buttons(), 0);
    EXPECT_TRUE(pad->dpad().empty());
    // Destroys the receiver before the reports are read, so that anything it still sends is
    // counted. pad came from that receiver and is not used after this.
    h.receiver.reset();
    h.queue.runUntilIdle();
    const auto reports = record->snapshot();
    // Five changes, five reports: a down, r2 down, up down, a released, and the release on
    // takeover. The third byte is 08 with the dpad at rest and 00 while up is held.
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(toHex(reports[0]), "0100080000000000000000");
    EXPECT_EQ(toHex(reports[3]), "8000000000000000000000");
    EXPECT_EQ(toHex(reports[4]), "0000080000000000000000");
}

TEST_F(Dispatch, GamepadButtonsWithoutAPadAreIgnored) {
    EXPECT_FALSE(h.receiver->pad());
    send(commandPacket(13, 0, 1), first);
    EXPECT_EQ(active(), first) << "still a command from the first remote";
}

// Sticks arrive in frames, not in packets, and reach the pad once the frame's remote is active.
// The first frame comes too early and opens no device.
TEST_F(DispatchWithPad, FrameSticksReachThePadOfTheActiveRemote) {
    Frame f;
    f.session = 1;
    f.tick = 1;
    f.sticks = Sticks{1000, -1000, 0, 0};
    h.receiver->takeFrame(f, std::nullopt);
    EXPECT_FALSE(h.receiver->pad()->hasDevice()) << "no active remote yet";
    // takeFrame has given session 1 an id. The button press is sent under that same id, so that
    // the remote made active is the one the frames come from.
    const Uuid id = h.probe().sessions().at(1).id;
    send(commandPacket(13, 0, 1), id);
    f.tick = 2;
    h.receiver->takeFrame(f, std::nullopt);
    f.tick = 3;
    h.receiver->takeFrame(f, std::nullopt);  // same sticks: no report
    h.receiver.reset();
    h.queue.runUntilIdle();
    const auto reports = record->snapshot();
    ASSERT_GE(reports.size(), 2u);
    // Each stick value takes two bytes, low byte first: 1000 is 0x03E8, sent as e803, and -1000 is
    // 0xFC18, sent as 18fc. The leading 01 is the button still held.
    EXPECT_EQ(toHex(reports[1]), "010008e80318fc00000000");
    EXPECT_EQ(reports.size(), 3u) << "the last one lets go on the way out";
}

}  // namespace
}  // namespace nivlet
