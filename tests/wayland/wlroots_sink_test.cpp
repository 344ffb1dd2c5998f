// The wlroots sink against a real headless sway with two outputs side by side: what a
// fullscreen client on each output receives is what was sent.
#include "platform/wayland/wlroots_sink.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

#include "base/manual_queue.h"
#include "platform/wayland/wayland_displays.h"
#include "support/sway_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using test::SwayOutput;
using test::WaylandRecorder;

constexpr double kWait = 5;
constexpr std::uint16_t kMacA = 0, kMacS = 1, kMacC = 8, kMacShift = 56, kMacCaps = 57;

bool starts(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// A line's words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto space = line.find(' ', at);
        out.push_back(line.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    return out;
}

class WlrootsSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        sway = test::SwayRig::start({SwayOutput{0, 0, 1024, 768}, SwayOutput{1024, 100, 800, 600}},
                                    10, &why);
        ASSERT_TRUE(sway) << why;
        recorder = WaylandRecorder::start(sway->clientEnv(), kWait, &why);
        ASSERT_TRUE(recorder) << why;
        sink =
            WlrootsSink::open(queue, CommandKey::control, sway->socketPath().c_str(), delivering);
        ASSERT_TRUE(sink) << sway->log();
        queue.runUntilIdle();
        // The seat gains its keyboard once ours exists, and our window has the focus.
        ASSERT_FALSE(
            recorder->until([](const std::string& l) { return l == "focus"; }, kWait).empty())
            << sway->log();
        EXPECT_TRUE(delivering->load());
    }

    // Runs what is queued (the batch's flush), then reads what the client received up to
    // the first line |done| accepts.
    std::vector<std::string> received(const std::function<bool(const std::string&)>& done) {
        queue.runUntilIdle();
        auto lines = recorder->until(done, kWait);
        if (lines.empty()) {
            std::string last;
            const auto& seen = recorder->seen();
            for (std::size_t i = seen.size() > 40 ? seen.size() - 40 : 0; i < seen.size(); ++i)
                last += seen[i] + "\n";
            ADD_FAILURE() << "not received; the last lines seen:\n" << last;
        }
        return lines;
    }
    std::vector<std::string> receivedThrough(const std::string& line) {
        return received([&](const std::string& l) { return l == line; });
    }

    // The texts of key presses among |lines|, joined.
    static std::string typed(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines)
            if (auto t = pressedText(l); t && *t != "-")
                text += *t;
        return text;
    }
    // What a key press line types ("key CODE down KEYSYM TEXT"), absent for other lines.
    static std::optional<std::string> pressedText(const std::string& l) {
        const auto w = words(l);
        if (w.size() < 5 || w[0] != "key" || w[2] != "down")
            return std::nullopt;
        std::size_t at = 0;
        for (int i = 0; i < 4; ++i) at = l.find(' ', at) + 1;
        return l.substr(at);
    }
    // Lines through the press that types |text|.
    std::vector<std::string> receivedThroughPress(const std::string& text) {
        return received([&](const std::string& l) { return pressedText(l) == text; });
    }

    void type(std::u16string_view text) {
        sink->postUnicode(KeyDirection::down, text);
        sink->postUnicode(KeyDirection::up, text);
    }

    void key(std::uint16_t mac, KeyDirection direction, EventFlags flags = 0) {
        sink->postKey(mac, direction, flags, std::nullopt, std::nullopt);
    }

    ManualQueue queue;
    std::unique_ptr<test::SwayRig> sway;
    std::unique_ptr<WaylandRecorder> recorder;
    std::shared_ptr<std::atomic<bool>> delivering = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<WlrootsSink> sink;
};

TEST_F(WlrootsSinkTest, AnAimedPointLandsExactlyOnEitherOutput) {
    const struct {
        Point at;
        const char* lands;
    } kCases[] = {
        {{0, 0}, "0.00 0.00 HEADLESS-1"},           {{1023, 767}, "1023.00 767.00 HEADLESS-1"},
        {{517, 301}, "517.00 301.00 HEADLESS-1"},   {{1024, 100}, "1024.00 100.00 HEADLESS-2"},
        {{1823, 699}, "1823.00 699.00 HEADLESS-2"}, {{1500.4, 433.6}, "1500.00 434.00 HEADLESS-2"},
        {{3, 5}, "3.00 5.00 HEADLESS-1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lands);
        sink->postMouse(EventType::mouseMoved, c.at, MouseButton::left, {}, 0);
        // The seat's pointer may first enter where it was; then the aimed point. A point
        // off by a pixel, or on the wrong output, is no line of this kind at all.
        const std::string lands = c.lands;
        const auto lines = received([&](const std::string& l) {
            return (starts(l, "motion ") || starts(l, "enter ")) && l.ends_with(" " + lands);
        });
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(sink->currentLocation(), c.at);
    }
}

TEST_F(WlrootsSinkTest, TheDisplaySourceReadsTheLayoutFromTheCompositor) {
    auto source = WaylandDisplaySource::open(sway->socketPath().c_str());
    ASSERT_TRUE(source);
    const std::vector<Rect> expected = {Rect{0, 0, 1024, 768}, Rect{1024, 100, 800, 600}};
    EXPECT_EQ(source->activeDisplays(), expected);
    EXPECT_EQ(source->mainDisplay(), expected[0]);
}

TEST_F(WlrootsSinkTest, AMovedOutputIsFollowedByTheDisplaysAndTheAim) {
    auto source = WaylandDisplaySource::open(sway->socketPath().c_str());
    ASSERT_TRUE(source);
    std::atomic<int> changes{0};
    source->watch([&] { ++changes; });
    // HEADLESS-2 goes below HEADLESS-1.
    ASSERT_TRUE(sway->swaymsg({"output", "HEADLESS-2", "pos", "100", "768"}));
    const std::vector<Rect> moved = {Rect{0, 0, 1024, 768}, Rect{100, 768, 800, 600}};
    for (int i = 0; i < 500 && source->activeDisplays() != moved; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(source->activeDisplays(), moved);
    EXPECT_GE(changes.load(), 1);
    // The sink hears of it on its own connection, read on the queue.
    for (int i = 0; i < 100; ++i) {
        queue.waitForReadable(0.01);
        queue.runUntilIdle();
    }
    sink->postMouse(EventType::mouseMoved, {850, 1300}, MouseButton::left, {}, 0);
    const auto lines = received([](const std::string& l) {
        return (starts(l, "motion ") || starts(l, "enter ")) && l.find(" 1300.00 ") != l.npos;
    });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), "850.00 1300.00 HEADLESS-2");
}

TEST_F(WlrootsSinkTest, ClicksAndMultiClicksArriveInOrder) {
    const Point p{200, 200};
    sink->postMouse(EventType::mouseMoved, p, MouseButton::left, {}, 0);
    for (std::int64_t n = 1; n <= 3; ++n) {
        sink->postMouse(EventType::leftMouseDown, p, MouseButton::left, {n}, 0);
        sink->postMouse(EventType::leftMouseUp, p, MouseButton::left, {n}, 0);
    }
    sink->postMouse(EventType::rightMouseDown, p, MouseButton::right, {1}, 0);
    sink->postMouse(EventType::rightMouseUp, p, MouseButton::right, {1}, 0);
    const auto lines = receivedThrough("button 273 up");
    const std::vector<std::string> expected = {
        "button 272 down", "button 272 up", "button 272 down", "button 272 up",
        "button 272 down", "button 272 up", "button 273 down", "button 273 up"};
    EXPECT_EQ(test::linesStarting(lines, {"button"}), expected);
}

TEST_F(WlrootsSinkTest, ADragMovesWithTheButtonHeld) {
    sink->postMouse(EventType::mouseMoved, {100, 100}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseDown, {100, 100}, MouseButton::left, {1}, 0);
    sink->postMouse(EventType::leftMouseDragged, {150, 120}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseUp, {150, 120}, MouseButton::left, {1}, 0);
    const auto lines = receivedThrough("button 272 up");
    const std::vector<std::string> expected = {"button 272 down", "motion 150.00 120.00 HEADLESS-1",
                                               "button 272 up"};
    EXPECT_EQ(test::linesStarting(lines, {"button", "motion 150"}), expected);
}

TEST_F(WlrootsSinkTest, WheelStepsAreDiscreteWithTheirPixelsAsTheValue) {
    sink->postMouse(EventType::mouseMoved, {300, 300}, MouseButton::left, {}, 0);
    // 30 px five times: three clicks of 50 px cross at 60, 120 (twice over 150 no: 150).
    for (int i = 0; i < 5; ++i) sink->postScroll(30, 0, 0);
    sink->postScroll(0, -100, 0);  // two clicks to the right
    const auto lines =
        received([](const std::string& l) { return starts(l, "axis_discrete horizontal"); });
    const auto axis = test::linesStarting(lines, {"axis", "frame"});
    int vertical = 0, horizontal = 0;
    double value = 0;
    bool wheel = false;
    for (const auto& l : axis) {
        const auto w = words(l);
        if (w[0] == "axis_discrete")
            (w[1] == "vertical" ? vertical : horizontal) += std::stoi(w[2]);
        if (w[0] == "axis" && w[1] == "vertical")
            value += std::stod(w[2]);
        wheel = wheel || l == "axis_source wheel";
    }
    EXPECT_TRUE(wheel);
    EXPECT_EQ(vertical, -3);  // up
    EXPECT_EQ(horizontal, 2);
    EXPECT_DOUBLE_EQ(value, -150);
}

TEST_F(WlrootsSinkTest, AScrollRemainderIsDroppedAfterARest) {
    sink->postMouse(EventType::mouseMoved, {300, 300}, MouseButton::left, {}, 0);
    sink->postScroll(40, 0, 0);
    queue.advance(WlrootsSink::kScrollRest + 0.1);
    sink->postScroll(40, 0, 0);  // 80 in all, but the first 40 rested: no click
    sink->postScroll(20, 0, 0);  // 60 since the rest: one click
    const auto lines = received([](const std::string& l) { return starts(l, "axis_discrete"); });
    EXPECT_EQ(test::linesStarting(lines, {"axis_discrete"}),
              std::vector<std::string>{"axis_discrete vertical -1"});
    EXPECT_EQ(test::linesStarting(lines, {"axis vertical"}).size(), 2u);
}

TEST_F(WlrootsSinkTest, HeldKeysCarryTheirModifiersAndStayDownUntilReleased) {
    key(kMacA, KeyDirection::down, flag::shift);
    auto lines = receivedThrough("key 30 down A A");
    EXPECT_EQ(test::linesStarting(lines, {"key"}),
              (std::vector<std::string>{"key 42 down Shift_L -", "key 30 down A A"}));
    // The batch is over: Shift, which the caller does not hold, comes up; A stays down.
    lines = receivedThrough("key 42 up Shift_L -");
    // Held, and our own repeats dropped: the client repeats held keys itself.
    sink->postKey(kMacA, KeyDirection::down, flag::shift, std::nullopt, 1);
    key(kMacS, KeyDirection::down);
    lines = receivedThrough("key 31 down s s");
    EXPECT_EQ(test::linesStarting(lines, {"key"}), std::vector<std::string>{"key 31 down s s"});
    key(kMacS, KeyDirection::up);
    key(kMacA, KeyDirection::up);
    lines = receivedThrough("key 30 up a a");
    EXPECT_EQ(test::linesStarting(lines, {"key"}),
              (std::vector<std::string>{"key 31 up s s", "key 30 up a a"}));
}

TEST_F(WlrootsSinkTest, CommandCArrivesAsControlC) {
    key(kMacC, KeyDirection::down, flag::command);
    key(kMacC, KeyDirection::up, flag::command);
    const auto lines = receivedThrough("key 29 up Control_L -");
    EXPECT_EQ(
        test::linesStarting(lines, {"key", "modifiers Control"}),
        (std::vector<std::string>{"key 29 down Control_L -", "modifiers Control", "key 46 down c -",
                                  "key 46 up c -", "key 29 up Control_L -"}));
}

TEST_F(WlrootsSinkTest, AnyUnicodeTextArrivesExactly) {
    const struct {
        const char* name;
        std::u16string text;
        std::string arrives;
    } kCases[] = {
        {"ASCII on the layout's keys", u"Hi, you!", "Hi, you!"},
        {"Latin", u"café é", "café é"},
        {"Cyrillic", u"Жук", "Жук"},
        {"symbols", u"☺ → €", "☺ → €"},
        {"emoji beyond the BMP", u"\U0001F600\U0001F44D", "😀👍"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        type(c.text);
        // A marker on the layout's own keys closes each case.
        type(u"#");
        const auto lines = receivedThroughPress("#");
        EXPECT_EQ(typed(lines), c.arrives + "#");
    }
}

TEST_F(WlrootsSinkTest, TextIgnoresHeldModifiersAndCapsLock) {
    key(kMacShift, KeyDirection::down, flag::shift);  // held by the remote
    type(u"aé");
    auto lines = receivedThroughPress("é");
    EXPECT_EQ(typed(lines), "aé");
    key(kMacShift, KeyDirection::up);
    key(kMacCaps, KeyDirection::down);
    key(kMacCaps, KeyDirection::up);
    type(u"bß");
    lines = receivedThroughPress("ß");
    EXPECT_EQ(typed(lines), "bß");
    // Caps Lock is on again for keys.
    key(kMacA, KeyDirection::down);
    key(kMacA, KeyDirection::up);
    lines = receivedThrough("key 30 up A A");
    EXPECT_EQ(typed(lines), "A");
}

TEST_F(WlrootsSinkTest, MoreNewCharactersThanSparesKeepTheirOrder) {
    std::u16string text;
    std::string expected;
    for (char16_t c = u'一'; c < u'一' + 60; ++c) {
        text += c;
        char utf8[4] = {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)),
                        char(0x80 | (c & 0x3f)), 0};
        expected += utf8;
    }
    const int before = sink->keymapUploads();
    for (std::size_t i = 0; i < text.size(); i += 20) type(text.substr(i, 20));
    type(u"#");
    const auto lines = receivedThroughPress("#");
    EXPECT_EQ(typed(lines), expected + "#");
    EXPECT_GE(sink->keymapUploads() - before, 3);
}

TEST_F(WlrootsSinkTest, TheUsersLayoutComesBackAfterARest) {
    type(u"é");
    receivedThroughPress("é");
    const int before = sink->keymapUploads();
    queue.advance(WlrootsSink::kRestoreAfter - 0.5);
    EXPECT_EQ(sink->keymapUploads(), before);
    queue.advance(1.0);
    EXPECT_EQ(sink->keymapUploads(), before + 1);
    // Text after it binds again; the layout's keys never stopped working.
    type(u"aé");
    const auto lines = receivedThroughPress("é");
    EXPECT_EQ(typed(lines), "aé");
}

TEST_F(WlrootsSinkTest, MediaKeysArriveAsAudioKeys) {
    auto media = [&](std::int64_t code, bool down) {
        sink->postSystemDefined(0, 8, (code << 16) | ((down ? 0x0a : 0x0b) << 8), -1);
    };
    media(0, true);
    media(0, false);
    media(7, true);
    media(7, false);
    const auto lines = receivedThrough("key 113 up XF86AudioMute -");
    EXPECT_EQ(test::linesStarting(lines, {"key"}),
              (std::vector<std::string>{
                  "key 115 down XF86AudioRaiseVolume -", "key 115 up XF86AudioRaiseVolume -",
                  "key 113 down XF86AudioMute -", "key 113 up XF86AudioMute -"}));
}

TEST_F(WlrootsSinkTest, NothingStaysDownWhenTheSinkGoes) {
    sink->postMouse(EventType::mouseMoved, {100, 100}, MouseButton::left, {}, 0);
    sink->postMouse(EventType::leftMouseDown, {100, 100}, MouseButton::left, {1}, 0);
    key(kMacS, KeyDirection::down);
    receivedThrough("key 31 down s s");
    sink.reset();
    const auto lines = recorder->until([](const std::string& l) { return l == "seat -"; }, kWait);
    EXPECT_FALSE(test::linesStarting(lines, {"key 31 up"}).empty());
    EXPECT_FALSE(test::linesStarting(lines, {"button 272 up"}).empty());
    EXPECT_FALSE(delivering->load());
}

TEST_F(WlrootsSinkTest, ACompositorThatGoesAwayStopsTheSinkWithOneLine) {
    sway.reset();
    for (int i = 0; i < 100 && sink->delivers(); ++i)
        queue.waitForReadable(0.05), queue.runUntilIdle();
    EXPECT_FALSE(sink->delivers());
    EXPECT_FALSE(delivering->load());
    // Posting into nothing does nothing, and is safe.
    sink->postMouse(EventType::mouseMoved, {10, 10}, MouseButton::left, {}, 0);
    type(u"é");
    queue.runUntilIdle();
}

}  // namespace
}  // namespace nivlet

namespace nivlet {
namespace {

// A process of ours that holds a key and a button through the sink and is then killed
// (SIGKILL: nothing of ours runs). sway lets go of the key with our keyboard, but keeps
// the button down: its grab stays on the window it was pressed in, where the next pointer
// still moves. The guardian's release (what it does when the agent's socket closes) ends
// it: the next pointer moves onto the other output's window. (The window itself saw the
// pointer leave when our device went.)
TEST(WlrootsSinkKilled, NothingStaysDownWhenTheProcessDies) {
    std::string why;
    auto sway = test::SwayRig::start({SwayOutput{0, 0, 1024, 768}, SwayOutput{1024, 0, 800, 600}},
                                     10, &why);
    ASSERT_TRUE(sway) << why;
    auto recorder = WaylandRecorder::start(sway->clientEnv(), kWait, &why);
    ASSERT_TRUE(recorder) << why;
    // The child says when its devices exist, and is told to press once our window has its
    // keyboard (events before that reach no client of the seat).
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        ::close(ready[0]);
        ManualQueue queue;
        auto sink = WlrootsSink::open(queue, CommandKey::control, sway->socketPath().c_str());
        if (!sink)
            ::_exit(1);
        queue.runUntilIdle();
        char byte = 0;
        if (::write(ready[1], "o", 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(1);
        sink->postMouse(EventType::mouseMoved, {200, 200}, MouseButton::left, {}, 0);
        sink->postMouse(EventType::leftMouseDown, {200, 200}, MouseButton::left, {1}, 0);
        sink->postKey(kMacS, KeyDirection::down, 0, std::nullopt, std::nullopt);
        queue.runUntilIdle();
        (void)!::write(ready[1], "x", 1);
        for (int i = 0; i < 600; ++i) ::pause();  // until killed
        ::_exit(0);
    }
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            int status = 0;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    } reaper{child};
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_FALSE(recorder->until([](const std::string& l) { return l == "focus"; }, kWait).empty());
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(go[1]);
    auto held = recorder->until([](const std::string& l) { return l == "key 31 down s s"; }, kWait);
    ASSERT_FALSE(held.empty()) << [&] {
        std::string all;
        for (const auto& l : recorder->seen()) all += l + "\n";
        return all;
    }();
    ASSERT_FALSE(test::linesStarting(held, {"button 272 down"}).empty());
    ::kill(child, SIGKILL);
    const auto after = recorder->until([](const std::string& l) { return l == "seat -"; }, kWait);
    EXPECT_FALSE(test::linesStarting(after, {"key 31 up"}).empty());
    EXPECT_FALSE(test::linesStarting(after, {"leave HEADLESS-1"}).empty());
    releaseThroughWlroots(sway->socketPath().c_str(), {BTN_LEFT});

    ManualQueue queue;
    auto next = WlrootsSink::open(queue, CommandKey::control, sway->socketPath().c_str());
    ASSERT_TRUE(next);
    next->postMouse(EventType::mouseMoved, {1100, 300}, MouseButton::left, {}, 0);
    queue.runUntilIdle();
    const auto moved = recorder->until(
        [](const std::string& l) {
            // Its device may first show the seat's pointer where it was.
            return (l.rfind("enter ", 0) == 0 || l.rfind("motion ", 0) == 0) &&
                   l.find(" 1100.00 300.00 ") != std::string::npos;
        },
        5);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), "enter 1100.00 300.00 HEADLESS-2");
}

}  // namespace
}  // namespace nivlet
