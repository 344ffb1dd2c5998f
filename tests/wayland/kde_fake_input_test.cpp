// KDE's fake input against a real kwin_wayland --virtual, with a recording client that
// covers every output.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <filesystem>
#include <sstream>

#include "base/manual_queue.h"
#include "fake-input-client-protocol.h"
#include "input/input_way.h"
#include "platform/linux/bundle_entries.h"
#include "platform/wayland/kde_fake_input_release.h"
#include "platform/wayland/kde_fake_input_sink.h"
#include "platform/wayland/kde_layouts.h"
#include "platform/wayland/wayland_globals.h"
#include "platform/wayland/wayland_round_trip.h"
#include "support/child_process.h"
#include "support/kwin_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

namespace fs = std::filesystem;
using test::KwinOptions;
using test::KwinRig;
using test::WaylandRecorder;

// The sink is given these macOS codes, while the recorder prints evdev ones: 0 arrives as 30, 56
// as 42 and 57 as 58.
constexpr std::uint16_t kMacA = 0, kMacShift = 56, kMacCapsLock = 57;

// The link resolves to the full path of the running test binary. KWin offers fake input to the
// program a desktop entry names, so the entry has to carry exactly this path.
fs::path thisProgram() {
    return fs::read_symlink("/proc/self/exe");
}

// The words of a recorder line.
std::vector<std::string> words(const std::string& line) {
    // Splits at any run of whitespace, so "key 30 down A A" gives five words; typed() relies on
    // that count.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Whether the recorder saw |line| already, or sees it within a few seconds.
bool sawOrSees(WaylandRecorder& recorder, const std::string& line) {
    // Looks back first: a line that was read while waiting for another one does not come a second
    // time, and waiting for it would run into the timeout.
    const auto& seen = recorder.seen();
    if (std::find(seen.begin(), seen.end(), line) != seen.end())
        return true;
    return !recorder.until([&](const std::string& l) { return l == line; }, 5).empty();
}

// Fixture for tests that send through the sink and read back what a Wayland client received. A
// test calls start() first, posts events, calls settle() to get them out, and then reads the
// recorder's lines up to one it knows to be the last.
class KdeFakeInput : public ::testing::Test {
  protected:
    // KWin with |options| and a desktop entry that names this test program, the sink, and
    // the recorder with its pointer and keyboard bound.
    void start(KwinOptions options = {}) {
        options.entries["nivlet-test.desktop"] = test::fakeInputEntry(thisProgram());
        std::string why;
        rig = KwinRig::start(options, 10, &why);
        ASSERT_TRUE(rig) << why;
        // Opened with the flag and the report callback that the tests read later, and started at
        // (512, 384), the middle of a 1024x768 output.
        sink = KdeFakeInputSink::open(queue, CommandKey::control, Point{512, 384},
                                      rig->socketPath().c_str(), delivering, held());
        ASSERT_TRUE(sink) << rig->log();
        EXPECT_TRUE(delivering->load());
        recorder = WaylandRecorder::start(rig->clientEnv(), 10, &why);
        ASSERT_TRUE(recorder) << why;
        // The seat has a pointer once our fake device exists: the recorder binds it, and
        // only then can it see what we send.
        ASSERT_TRUE(sawOrSees(*recorder, "seat pointer keyboard"));
        // A compositor sends keys to the focused surface, so a key posted before this line could
        // go unrecorded.
        ASSERT_TRUE(sawOrSees(*recorder, "focus"));
    }

    // Keeps the latest report of what is down for the tests to compare. The callback holds this,
    // so the fixture's vectors have to outlive the sink.
    KdeFakeInputSink::HeldReport held() {
        return [this](const std::vector<std::uint16_t>& keys,
                      const std::vector<std::uint32_t>& buttons) {
            heldKeys = keys;
            heldButtons = buttons;
            return true;
        };
    }

    // Sends what the sink holds now.
    void settle() {
        // Queued work can still make requests, such as letting go of a modifier at the end of a
        // batch, so it runs before the flush that sends them.
        queue.runUntilIdle();
        sink->flush();
    }

    // The recorder's lines until one that |done| accepts (that one included).
    std::vector<std::string> until(const std::string& prefix) {
        // The wait ends after five seconds with an empty result. EXPECT is used because gtest's
        // ASSERT macros cannot leave a function that returns a value.
        auto lines = recorder->untilPrefix(prefix, 5);
        EXPECT_FALSE(lines.empty()) << "no \"" << prefix << "\" came";
        return lines;
    }

    // Shift is posted with flagsChanged, as a modifier's own event; letters and Caps Lock leave
    // the type out.
    void key(std::uint16_t mac, KeyDirection direction, EventFlags flags,
             std::optional<EventType> type = std::nullopt) {
        sink->postKey(mac, direction, flags, type, std::nullopt);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // recorder, the sink and KWin go before the vectors that held() writes to and the queue the
    // sink was opened with.
    ManualQueue queue;
    // Shared with the sink, so a test can still read it after the sink is gone. It starts false,
    // is true once the sink is open and is false again after its destruction.
    std::shared_ptr<std::atomic<bool>> delivering = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::uint16_t> heldKeys;
    std::vector<std::uint32_t> heldButtons;
    std::unique_ptr<KwinRig> rig;
    std::unique_ptr<KdeFakeInputSink> sink;
    std::unique_ptr<WaylandRecorder> recorder;
};

TEST_F(KdeFakeInput, AnAimedPointLandsExactlyOnEitherOutput) {
    KwinOptions two;
    two.outputs = 2;
    start(two);
    ASSERT_EQ(recorder->outputs().size(), 2u);
    // Position and size: the first output covers x from 0 to 1023, the second from 1024 to 2047.
    // The aimed points below include both sides of that border and the far corner.
    EXPECT_EQ(recorder->outputs().at("Virtual-0"), "0 0 1024 768");
    EXPECT_EQ(recorder->outputs().at("Virtual-1"), "1024 0 1024 768");
    const struct {
        Point aimed;
        const char* expected;  // X Y OUTPUT as the client sees it
    } cases[] = {
        {{100, 200}, "100.00 200.00 Virtual-0"},
        {{100.4, 200.6}, "100.00 201.00 Virtual-0"},  // whole pixels
        {{1023, 767}, "1023.00 767.00 Virtual-0"},
        {{1024, 0}, "1024.00 0.00 Virtual-1"},
        {{1500, 300}, "1500.00 300.00 Virtual-1"},
        {{2047, 767}, "2047.00 767.00 Virtual-1"},
        {{3, 5}, "3.00 5.00 Virtual-0"},
    };
    for (const auto& c : cases) {
        // The button argument plays no part in a plain move.
        sink->postMouse(EventType::mouseMoved, c.aimed, MouseButton::left, {}, 0);
        settle();
        const auto lines = recorder->until(
            [&](const std::string& l) {
                // Crossing to the other output brings an enter on another surface instead of a
                // motion, so both count. The comparison starts after the first space: "motion
                // 100.00 201.00 Virtual-0" is compared as "100.00 201.00 Virtual-0".
                return (l.starts_with("motion ") || l.starts_with("enter ")) &&
                       l.substr(l.find(' ') + 1) == c.expected;
            },
            5);
        EXPECT_FALSE(lines.empty()) << c.expected;
        // The sink reports the rounded pixel it sent, not the point it was given: (100.4, 200.6)
        // reads back as (100, 201).
        EXPECT_EQ(sink->currentLocation(),
                  (Point{double(std::lround(c.aimed.x)), double(std::lround(c.aimed.y))}));
    }
}

TEST_F(KdeFakeInput, ClicksDoubleClicksAndRightClicksArriveWhereAimed) {
    start();
    const Point at{300, 200};
    for (auto [down, up] : {std::pair{EventType::leftMouseDown, EventType::leftMouseUp},
                            std::pair{EventType::leftMouseDown, EventType::leftMouseUp},
                            std::pair{EventType::rightMouseDown, EventType::rightMouseUp}}) {
        // The button argument is left even for the right click; the event type decides, which is
        // why 273 (BTN_RIGHT) arrives.
        sink->postMouse(down, at, MouseButton::left, {}, 0);
        sink->postMouse(up, at, MouseButton::left, {}, 0);
    }
    settle();
    const auto lines = until("button 273 up");
    // Filtered to button lines, since each of these events also moves the pointer.
    EXPECT_EQ(test::linesStarting(lines, {"button"}),
              (std::vector<std::string>{"button 272 down", "button 272 up", "button 272 down",
                                        "button 272 up", "button 273 down", "button 273 up"}));
    // A click held with Control: the key goes down before the button and up after it.
    sink->postMouse(EventType::leftMouseDown, at, MouseButton::left, {}, flag::control);
    sink->postMouse(EventType::leftMouseUp, at, MouseButton::left, {}, flag::control);
    settle();
    // Both events are posted before the queue runs, so one Control press (key 29) spans them and
    // comes up at the end of the batch.
    EXPECT_EQ(test::linesStarting(until("key 29 up"), {"button", "key"}),
              (std::vector<std::string>{"key 29 down Control_L -", "button 272 down",
                                        "button 272 up", "key 29 up Control_L -"}));
}

TEST_F(KdeFakeInput, WheelClicksArriveAsTheCompositorsOwnAxisSteps) {
    start();
    // Wheel steps go to the surface under the pointer, so the pointer is first put on the
    // recorder's.
    sink->postMouse(EventType::mouseMoved, Point{400, 300}, MouseButton::left, {}, 0);
    sink->postScroll(100, 0, 0);  // two clicks up
    sink->postScroll(0, -50, 0);  // one click right
    sink->postScroll(20, 0, 0);   // less than a click: kept for later
    settle();
    // 100 pixels at 50 a click make two steps of -15, and -50 sideways makes one of +15. The 20
    // pixels left over must add no line.
    EXPECT_EQ(test::linesStarting(until("axis horizontal"), {"axis "}),
              (std::vector<std::string>{"axis vertical -15.00", "axis vertical -15.00",
                                        "axis horizontal 15.00"}));
    sink->postScroll(30, 0, 0);  // with the 20 before, a third click
    settle();
    // 30 pixels alone are less than a click, so this line proves that the 20 were kept across the
    // flush.
    EXPECT_EQ(test::linesStarting(until("axis vertical"), {"axis "}),
              (std::vector<std::string>{"axis vertical -15.00"}));
}

TEST_F(KdeFakeInput, HeldKeysCarryTheirModifiersAndAreLetGoOfAtTheEnd) {
    start();
    key(kMacShift, KeyDirection::down, flag::shift, EventType::flagsChanged);
    key(kMacA, KeyDirection::down, flag::shift);
    settle();
    // The last two words are the key's name and the text it types, with "-" for no text. Shift is
    // in force when key 30 arrives, hence "A A".
    EXPECT_EQ(test::linesStarting(until("key 30 down"), {"key"}),
              (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A"}));
    // The report lists keys by code, 30 before 42, although Shift went down first.
    EXPECT_EQ(heldKeys, (std::vector<std::uint16_t>{KEY_A, KEY_LEFTSHIFT}));
    // Control for one key only, while Shift stays held.
    key(kMacA, KeyDirection::up, flag::shift);
    // Shift is already held, so the flags add just Control.
    key(kMacA, KeyDirection::down, flag::shift | flag::control);
    key(kMacA, KeyDirection::up, flag::shift | flag::control);
    settle();
    // Control stays down across the press and the release of A and is lifted when the batch ends.
    // With it down the key types nothing, so its text is "-".
    EXPECT_EQ(
        test::linesStarting(until("key 29 up"), {"key"}),
        (std::vector<std::string>{"key 30 up A A", "key 29 down Control_L -", "key 30 down A -",
                                  "key 30 up A -", "key 29 up Control_L -"}));
    // Destroyed with Shift and a button down: both come up.
    sink->postMouse(EventType::leftMouseDown, Point{50, 50}, MouseButton::left, {}, flag::shift);
    settle();
    // Waits for the press to arrive, so that the lines read after the sink is destroyed hold the
    // releases alone.
    until("button 272 down");
    EXPECT_EQ(heldButtons, (std::vector<std::uint32_t>{BTN_LEFT}));
    // Destruction has three effects checked below: what is held comes up, the report is emptied
    // and the delivering flag drops.
    sink.reset();
    // With the sink's fake device gone the seat loses capabilities, and the changed "seat" line
    // marks the end of what the sink sent. The unchanged line is passed over.
    const auto lines = recorder->until(
        [](const std::string& l) { return l.starts_with("seat") && l != "seat pointer keyboard"; },
        5);
    // Keys come up before buttons, so Shift is released ahead of the mouse button.
    EXPECT_EQ(test::linesStarting(lines, {"key", "button"}),
              (std::vector<std::string>{"key 42 up Shift_L -", "button 272 up"}));
    EXPECT_TRUE(heldKeys.empty());
    EXPECT_TRUE(heldButtons.empty());
    EXPECT_FALSE(delivering->load());
}

TEST_F(KdeFakeInput, MediaKeysArriveAsTheirOwnKeys) {
    start();
    const struct {
        std::int64_t code;  // the system-defined event's media key
        const char* down;
    } cases[] = {
        {0, "key 115 down XF86AudioRaiseVolume -"},
        {1, "key 114 down XF86AudioLowerVolume -"},
        {7, "key 113 down XF86AudioMute -"},
        {16, "key 164 down XF86AudioPlay -"},
    };
    for (const auto& c : cases) {
        // The key code sits above bit 16 and its state in the byte above bit 8: code 16 gives
        // 0x100a00 for the press and 0x100b00 for the release.
        for (std::int64_t state : {0x0a, 0x0b})
            sink->postSystemDefined(0, 8, (c.code << 16) | (state << 8), -1);
        settle();
        // The first eight characters are "key 115 ", so the wait is for "key 115 up". This holds
        // because the evdev codes in the table all have three digits.
        const auto lines = until(std::string(c.down).substr(0, 8) + "up");
        EXPECT_EQ(test::linesStarting(lines, {"key"}).front(), c.down);
    }
}

// The characters a recorder's key-down lines typed, in order.
std::string typed(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        const auto w = words(l);
        // Four-word lines and those with "-" as text are skipped, which leaves out modifiers.
        if (w.size() == 5 && w[0] == "key" && w[2] == "down" && w[4] != "-")
            text += w[4];
        // A newline cannot survive the splitting into words, so Return is recognised by the key's
        // name.
        if (w.size() == 5 && w[0] == "key" && w[2] == "down" && w[3] == "Return")
            text += "\n";
    }
    return text;
}

TEST_F(KdeFakeInput, TextIsTypedThroughTheCompositorsLayoutAndWhatItLacksIsLeftOutWithOneLine) {
    KwinOptions german;
    // Set before start(), since the layout is an option KWin is started with.
    german.layouts = "de";
    start(german);
    // Shift held by the remote does not change the text.
    key(kMacShift, KeyDirection::down, flag::shift, EventType::flagsChanged);
    // Capturing begins before the text is posted and ends after settle(), so a notice printed at
    // either point is caught.
    testing::internal::CaptureStderr();
    sink->postUnicode(KeyDirection::down, u"zZ@\u00f6\u00e9\u263a\n!");
    // The release carries the same text again and must type nothing, or the result below would
    // hold it twice.
    sink->postUnicode(KeyDirection::up, u"zZ@\u00f6\u00e9\u263a\n!");
    settle();
    const std::string said = testing::internal::GetCapturedStderr();
    const auto lines = until("key 2 up");  // the 1 key, for "!"
    EXPECT_EQ(typed(lines), "zZ@\u00f6\n!");
    // z sits where a US keyboard has y; @ is AltGr+Q.
    const auto keys = test::linesStarting(lines, {"key 21 down", "key 16 down", "key 100 down"});
    // Lines stay in order of arrival. The two presses of key 21 differ only by Shift, which gives
    // z and then Z, and key 100 (AltGr) goes down before key 16 for the @.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"key 21 down z z", "key 21 down Z Z",
                                        "key 100 down ISO_Level3_Shift -", "key 16 down at @"}));
    EXPECT_EQ(said,
              "Text: 2 characters the keyboard layout lacks left out (fake input types only the "
              "layout's own characters).\n");
}

TEST_F(KdeFakeInput, WithCapsLockOnTextKeepsItsCase) {
    start();
    // A press and a release together switch the lock on; it stays on after the key is up.
    key(kMacCapsLock, KeyDirection::down, 0);
    key(kMacCapsLock, KeyDirection::up, 0);
    settle();
    until("key 58 up");
    // The compositor tells the new lock state over its own connection.
    for (int i = 0; i < 100 && !sink->locks().caps; ++i) {
        // Waits up to 0.05 seconds for the connection and then handles what came. A hundred rounds
        // allow about five seconds and end early once the lock shows.
        queue.waitForReadable(0.05);
        queue.runUntilIdle();
    }
    // Without a known lock state the sink could not tell which letters need Shift, so the test
    // goes no further.
    ASSERT_TRUE(sink->knowsLocks());
    ASSERT_TRUE(sink->locks().caps);
    // Under Caps Lock a needs Shift and B must go without it. Ignoring the lock would give "Ab1".
    sink->postUnicode(KeyDirection::down, u"aB1");
    settle();
    EXPECT_EQ(typed(until("key 2 up")), "aB1");
}

TEST(KdeFakeInputLayouts, TextFollowsTheLayoutKwinHasActive) {
    KwinOptions options;
    options.entries["nivlet-test.desktop"] = test::fakeInputEntry(thisProgram());
    options.layouts = "us,ru";
    // The active layout is asked for and switched over D-Bus, so this KWin needs a session bus.
    options.sessionBus = true;
    std::string why;
    auto rig = KwinRig::start(options, 10, &why);
    ASSERT_TRUE(rig) << why;
    auto layouts = KdeLayouts::connect(rig->busAddress());
    ASSERT_TRUE(layouts);
    // What the compositor says wins; until it can say, only what both layouts type alike.
    std::optional<unsigned> answer;
    // The sink's callback refers to ask and answer, so both are declared before it and outlive it.
    bool ask = true;
    ManualQueue queue;
    // The last argument tells the sink the index of the active layout, or nothing when it is
    // unknown. While ask is true KWin is asked; otherwise answer is used.
    auto sink = KdeFakeInputSink::open(
        queue, CommandKey::control, Point{}, rig->socketPath().c_str(), nullptr, nullptr,
        [&]() -> std::optional<unsigned> { return ask ? layouts->active(2.0) : answer; });
    ASSERT_TRUE(sink);
    auto recorder = WaylandRecorder::start(rig->clientEnv(), 10, &why);
    ASSERT_TRUE(recorder) << why;
    ASSERT_TRUE(sawOrSees(*recorder, "focus"));

    // Types the text, then a space, and returns what typed() reads from everything up to the
    // space's release. The space makes the wait end even when none of the text could be typed.
    auto typeAndSee = [&](std::u16string_view text) {
        sink->postUnicode(KeyDirection::down, text);
        queue.runUntilIdle();
        // Sent while ask is still true, so the text goes by KWin's active layout before the answer
        // changes for the mark.
        sink->flush();
        // A mark of our own after it (not in what typed() reads): the space bar, the same
        // on both layouts.
        ask = false;
        // With no layout known, just characters that both layouts type alike go out, and the space
        // is one of them.
        answer = std::nullopt;
        sink->postUnicode(KeyDirection::down, u" ");
        queue.runUntilIdle();
        sink->flush();
        ask = true;
        return typed(recorder->untilPrefix("key 57 up", 5));
    };
    EXPECT_EQ(typeAndSee(u"a1\u0436"), "a1");  // ж is not on the active US layout

    auto bus = sdbus::createSessionBusConnectionWithAddress(rig->busAddress());
    auto kwinLayouts = sdbus::createProxy(*bus, "org.kde.keyboard", "/Layouts");
    bool switched = false;
    // Layouts count from 0 in the order given above, so 1 is the second of "us,ru".
    kwinLayouts->callMethod("setLayout")
        .onInterface("org.kde.KeyboardLayouts")
        .withArguments(std::uint32_t{1})
        .storeResultsTo(switched);
    ASSERT_TRUE(switched);
    ASSERT_EQ(layouts->active(), std::optional<unsigned>(1));
    // The same three characters in another order give the opposite result: the Cyrillic letter now
    // goes through and a is dropped, while 1 works on both layouts.
    EXPECT_EQ(typeAndSee(u"\u0436a1"), "\u04361");  // a is not on the Russian layout
}

TEST(KdeFakeInputAccess, WithoutItsDesktopEntryAProgramIsNotOfferedFakeInput) {
    const struct {
        const char* what;
        bool entry;
        bool noChecks;
        bool offered;
    } cases[] = {
        {"an entry that names this program", true, false, true},
        {"no entry", false, false, false},
        {"no entry, but the checks turned off", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KwinOptions options;
        if (c.entry)
            options.entries["nivlet-test.desktop"] = test::fakeInputEntry(thisProgram());
        // An entry for another program changes nothing.
        options.entries["other.desktop"] = test::fakeInputEntry("/usr/bin/true");
        options.noPermissionChecks = c.noChecks;
        std::string why;
        auto rig = KwinRig::start(options, 10, &why);
        ASSERT_TRUE(rig) << why;
        // Lists what KWin offers to this process, which shows the permission decision before any
        // sink is involved.
        const auto globals = probeWaylandGlobals(rig->socketPath().c_str(), 2.0);
        ASSERT_TRUE(globals);
        EXPECT_EQ(globals->contains(kKdeFakeInput), c.offered);
        // The choice moves on when it is not offered.
        InputFacts facts;
        // The choice gets the session kind and the globals just probed; the other facts keep their
        // defaults.
        facts.session = SessionKind::wayland;
        facts.wayland = *globals;
        EXPECT_EQ(chooseInputWay(facts).way == InputWay::kdeFakeInput, c.offered);
        ManualQueue queue;
        auto sink =
            KdeFakeInputSink::open(queue, CommandKey::control, Point{}, rig->socketPath().c_str());
        // When KWin withholds the interface, open() returns null.
        EXPECT_EQ(sink != nullptr, c.offered);
    }
}

TEST(KdeFakeInputAccess, AProgramInAFolderOfSpacesAndShellCharactersIsOfferedItThroughItsEntry) {
    const struct {
        const char* folder;
        bool quoted;  // the entry as the program writes it, else with the bare path
        bool offered;
    } kCases[] = {
        {"plain", true, true},
        {"a b", true, true},
        {"it's & (this)", true, true},
        {"a;b#c*d?e", true, true},
        {"p|l<g>t~", true, true},
        // KWin splits the Exec line into words: a bare path with a space names no program.
        {"bare b", false, false},
    };
    TempFolder programs;
    // The recorder serves as the program under test because it can list the globals it is offered.
    const fs::path recorder = std::string(NIVLET_BINARY_DIR) + "/nivlet-wl-recorder";
    KwinOptions options;
    int n = 0;
    for (const auto& c : kCases) {
        const fs::path program = programs.path() / c.folder / "nivlet";
        fs::create_directories(program.parent_path());
        // A real copy, not a symbolic link: a link would run under its target's path, and the
        // folder's name would never be checked.
        ASSERT_TRUE(fs::copy_file(recorder, program));
        // Numbered in the order of kCases, so the failure message below can find a case's entry
        // again by its index.
        const std::string entry = "case-" + std::to_string(n++) + ".desktop";
        if (c.quoted) {
            const auto text = fakeInputEntryText(program, c.folder);
            ASSERT_TRUE(text);
            options.entries[entry] = *text;
        } else {
            options.entries[entry] = test::fakeInputEntry(program);
        }
    }
    // One KWin serves all the cases, so the entries are gathered before it starts.
    NIVLET_START_KWIN(kwin, options);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.folder);
        auto probe = ChildProcess::start(
            {(programs.path() / c.folder / "nivlet").string(), "--globals"}, kwin->clientEnv());
        ASSERT_TRUE(probe);
        // The program has ended before its output is read, so reading with no wait still gets
        // every line.
        ASSERT_TRUE(probe->wait(10));
        std::vector<std::string> lines;
        while (auto line = probe->readLine(0)) lines.push_back(*line);
        ASSERT_FALSE(lines.empty()) << probe->err();
        // The whole line has to match, not a part of it.
        EXPECT_EQ(
            std::find(lines.begin(), lines.end(), "global org_kde_kwin_fake_input") != lines.end(),
            c.offered)
            << options.entries["case-" + std::to_string(&c - kCases) + ".desktop"];
    }
}

// A fake input client that presses a key and a button and hangs up without letting go,
// as one that is killed does.
bool pressAndHangUp(const std::string& socket, std::uint16_t key, std::uint32_t button) {
    // Speaks the protocol directly, because a KdeFakeInputSink would let go of its keys and
    // buttons when destroyed.
    wl_display* dpy = wl_display_connect(socket.c_str());
    if (!dpy)
        return false;
    // Filled in by the registry listener through the pointer passed as its data; it stays null if
    // KWin does not offer the interface.
    org_kde_kwin_fake_input* fake = nullptr;
    wl_registry* registry = wl_display_get_registry(dpy);
    // Static because libwayland keeps the pointer to the listener instead of copying it.
    static constexpr wl_registry_listener kListener{
        [](void* data, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
            if (std::string_view(interface) == org_kde_kwin_fake_input_interface.name)
                *static_cast<org_kde_kwin_fake_input**>(data) =
                    static_cast<org_kde_kwin_fake_input*>(
                        wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &kListener, &fake);
    // The globals arrive during this round trip, so fake can be tested only after it.
    bool ok = roundTrip(dpy, 2) && fake;
    if (ok) {
        // Comes before the input requests, which KWin would otherwise ignore.
        org_kde_kwin_fake_input_authenticate(fake, "test", "test");
        org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(200),
                                                        wl_fixed_from_int(100));
        org_kde_kwin_fake_input_button(fake, button, WL_POINTER_BUTTON_STATE_PRESSED);
        org_kde_kwin_fake_input_keyboard_key(fake, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        // Waits until KWin has handled the requests; hanging up straight away could lose them.
        ok = roundTrip(dpy, 2);
    }
    if (fake)
        org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    return ok;
}

TEST(KdeFakeInputRelease, AnotherConnectionLetsGoOfWhatAClientThatHungUpLeftDown) {
    KwinOptions options;
    options.entries["nivlet-test.desktop"] = test::fakeInputEntry(thisProgram());
    std::string why;
    auto rig = KwinRig::start(options, 10, &why);
    ASSERT_TRUE(rig) << why;
    // The recorder first, with its pointer bound once a fake device exists.
    ManualQueue queue;
    // Keeps a fake device present for the whole test, so the seat has a pointer for the recorder
    // to bind. It presses nothing itself.
    auto keeper =
        KdeFakeInputSink::open(queue, CommandKey::control, Point{}, rig->socketPath().c_str());
    ASSERT_TRUE(keeper);
    auto recorder = WaylandRecorder::start(rig->clientEnv(), 10, &why);
    ASSERT_TRUE(recorder) << why;
    ASSERT_TRUE(sawOrSees(*recorder, "seat pointer keyboard"));

    ASSERT_TRUE(pressAndHangUp(rig->socketPath(), KEY_B, BTN_RIGHT));
    // The key was pressed after the button, so once this line is here both presses have arrived.
    auto lines = recorder->untilPrefix("key 48 down", 5);
    ASSERT_FALSE(lines.empty());
    // What KWin did on its own once the client was gone: Debian 12's lets nothing go.
    auto after = recorder->until([](const std::string&) { return false; }, 0.5);
    // Recorded as a test property and not asserted, since it depends on the KWin in use.
    const auto releasedByKwin =
        test::linesStarting(recorder->seen(), {"key 48 up", "button 273 up"});
    RecordProperty("released_by_the_compositor", releasedByKwin.size());

    // The codes are handed over by the caller: this new connection did not make the presses and is
    // told what to release.
    EXPECT_TRUE(releaseThroughKdeFakeInput(rig->socketPath().c_str(), {KEY_B}, {BTN_RIGHT}));
    recorder->untilPrefix("key 48 up", 5);
    // Compared over everything seen since the start: one press and one release of each, with the
    // button let go first.
    EXPECT_EQ(test::linesStarting(recorder->seen(), {"key 48", "button 273"}),
              (std::vector<std::string>{"button 273 down", "key 48 down b b", "button 273 up",
                                        "key 48 up b b"}));
    // Nothing to reach: false, at once.
    EXPECT_FALSE(releaseThroughKdeFakeInput((rig->runtimeDir() + "/none").c_str(), {KEY_B}, {}));
}

}  // namespace
}  // namespace nivlet
