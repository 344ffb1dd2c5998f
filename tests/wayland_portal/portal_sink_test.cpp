// The portal's sink against mutter behind the real frontend: what a fullscreen client
// receives is what was sent.
#include "platform/portal/portal_sink.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <future>

#include "base/asio_work_queue.h"
#include "input/key_codes.h"
#include "support/mutter_rig.h"
#include "support/wayland_recorder.h"

namespace nivlet {
namespace {

using Phase = PortalSession::Phase;
using test::WaylandRecorder;

// Mac virtual key codes (positions).
constexpr std::uint16_t kMacA = 0x00;
constexpr std::uint16_t kMacC = 0x08;
constexpr std::uint16_t kMacShift = 0x38;

struct PortalSinkTest : ::testing::Test {
    explicit PortalSinkTest(MutterRig::Options options = {}) : rig(options) {}

    void SetUp() override {
        std::string why;
        recorder = WaylandRecorder::start(rig.clientEnvironment(), 5, &why);
        ASSERT_TRUE(recorder) << why;
        std::promise<void> started;
        post([&] {
            session = std::make_shared<PortalSession>(queue, PortalSession::Options{},
                                                      [&started](const PortalSession::Status& s) {
                                                          if (s.phase == Phase::started)
                                                              started.set_value();
                                                      });
        });
        ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)),
                  std::future_status::ready);
        post([&] {
            sink = std::make_unique<PortalSink>(
                queue, CommandKey::control, session, SeatKeymap::connect(queue),
                [this](const std::string& l) { said.push_back(l); });
        });
        // Mutter's seat gains the session's pointer and keyboard once they are used.
        post([&] { sink->postMouse(EventType::mouseMoved, {10, 10}, MouseButton::left, {}, 0); });
        post([&] {
            sink->postKey(0x38, KeyDirection::down, flag::shift, EventType::flagsChanged, {});
        });
        post([&] { sink->postKey(0x38, KeyDirection::up, 0, EventType::flagsChanged, {}); });
        ASSERT_FALSE(recorder
                         ->until(
                             [](const std::string& l) {
                                 return l.find("pointer") != std::string::npos &&
                                        l.find("keyboard") != std::string::npos;
                             },
                             5)
                         .empty())
            << seen();
        // The recorder's own pointer exists once motion reaches it (its first motion may
        // go before the recorder asked for a pointer).
        bool reached = false;
        for (int i = 1; i <= 10 && !reached; ++i) {
            post([&] {
                sink->postMouse(EventType::mouseMoved, {10.0 + i, 10}, MouseButton::left, {}, 0);
            });
            reached = !recorder
                           ->until(
                               [](const std::string& l) {
                                   return l.rfind("enter", 0) == 0 || l.rfind("motion", 0) == 0;
                               },
                               0.5)
                           .empty();
        }
        ASSERT_TRUE(reached) << seen();
        // A click on our window gives it the keyboard focus too.
        post([&] { sink->postMouse(EventType::mouseMoved, {20, 20}, MouseButton::left, {}, 0); });
        post([&] {
            sink->postMouse(EventType::leftMouseDown, {20, 20}, MouseButton::left, {}, 0);
            sink->postMouse(EventType::leftMouseUp, {20, 20}, MouseButton::left, {}, 0);
        });
        ASSERT_FALSE(recorder->untilPrefix("button 272 up", 5).empty()) << seen();
        // The keyboard's focus (after its keymap and modifiers) may come only after the
        // click's lines on a busy machine: keys sent before it would be lost, and its lines
        // would open the test's own.
        const auto& lines = recorder->seen();
        if (std::find(lines.begin(), lines.end(), "focus") == lines.end()) {
            ASSERT_FALSE(
                recorder->until([](const std::string& l) { return l == "focus"; }, 10).empty())
                << seen();
        }
    }
    void TearDown() override {
        post([this] {
            sink.reset();
            session.reset();
        });
    }

    // Runs |f| on the queue as one batch (its end is queued behind it), and waits for it.
    template <typename F>
    void post(F f) {
        std::promise<void> done;
        queue.post([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
    std::vector<std::string> saidSoFar() {
        std::vector<std::string> out;
        post([&] {});  // behind the batch's end
        post([&] { out = said; });
        return out;
    }

    // The recorder's lines with one of |prefixes|, until one starts with |last|.
    std::vector<std::string> seenUntil(const std::string& last,
                                       const std::vector<std::string>& prefixes) {
        return test::linesStarting(recorder->untilPrefix(last, 5), prefixes);
    }

    std::string seen() const {
        std::string all;
        for (const auto& l : recorder->seen()) all += l + "\n";
        return all;
    }

    MutterRig rig;
    std::unique_ptr<WaylandRecorder> recorder;
    AsioWorkQueue queue{"Nivlet.test"};
    std::shared_ptr<PortalSession> session;
    std::unique_ptr<PortalSink> sink;
    std::vector<std::string> said;
};

TEST_F(PortalSinkTest, AnAimedPointLandsExactlyAndTheEdgesHold) {
    struct Case {
        Point aim;
        const char* lands;
    };
    const Case cases[] = {
        {{512, 384}, "512.00 384.00"},   {{2, 2}, "2.00 2.00"},
        {{1, 1}, "1.00 1.00"},           {{0, 5}, "0.00 5.00"},
        {{5, 0}, "5.00 0.00"},           {{0, 0}, "0.00 0.00"},
        {{1023, 767}, "1023.00 767.00"}, {{301, 45}, "301.00 45.00"},
        {{5000, -20}, "1023.00 0.00"},  // beyond the layout: its nearest whole point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lands);
        post([&] { sink->postMouse(EventType::mouseMoved, c.aim, MouseButton::left, {}, 0); });
        const auto lines = recorder->until(
            [&](const std::string& l) { return l.find(c.lands) != std::string::npos; }, 5);
        ASSERT_FALSE(lines.empty()) << seen();
    }
    Point at;
    post([&] { at = sink->currentLocation(); });
    EXPECT_EQ(at, (Point{1023, 0}));
}

TEST_F(PortalSinkTest, ClicksAndADoubleClickArriveAsButtons) {
    post([&] { sink->postMouse(EventType::mouseMoved, {200, 300}, MouseButton::left, {}, 0); });
    for (int i = 0; i < 2; ++i) {
        MouseFields clicks{i + 1, std::nullopt, std::nullopt};
        post([&] {
            sink->postMouse(EventType::leftMouseDown, {200, 300}, MouseButton::left, clicks, 0);
        });
        post([&] {
            sink->postMouse(EventType::leftMouseUp, {200, 300}, MouseButton::left, clicks, 0);
        });
    }
    post([&] {
        sink->postMouse(EventType::rightMouseDown, {200, 300}, MouseButton::right, {}, 0);
    });
    post([&] { sink->postMouse(EventType::rightMouseUp, {200, 300}, MouseButton::right, {}, 0); });
    const std::vector<std::string> expected = {"button 272 down", "button 272 up",
                                               "button 272 down", "button 272 up",
                                               "button 273 down", "button 273 up"};
    EXPECT_EQ(seenUntil("button 273 up", {"button"}), expected) << seen();
}

TEST_F(PortalSinkTest, WheelNotchesAreDiscreteSteps) {
    // 50 px are one notch; the remote's positive is up and left.
    post([&] { sink->postScroll(50, 0, 0); });
    post([&] { sink->postScroll(-100, 0, 0); });
    post([&] { sink->postScroll(0, -50, 0); });
    post([&] { sink->postScroll(20, 0, 0); });  // less than a notch: nothing yet
    post([&] { sink->postScroll(0, 50, 0); });
    // Mutter hands several steps on one at a time.
    const std::vector<std::string> expected = {
        "axis_discrete vertical -1", "axis_discrete vertical 1", "axis_discrete vertical 1",
        "axis_discrete horizontal 1", "axis_discrete horizontal -1"};
    EXPECT_EQ(seenUntil("axis_discrete horizontal -1", {"axis_discrete"}), expected);
}

TEST_F(PortalSinkTest, HeldKeysCarryTheirModifiers) {
    // Shift held (flags changed), "a" pressed and released under it, Shift released; then
    // Control+C asked for by the key's own flags, in one batch.
    post([&] {
        sink->postKey(kMacShift, KeyDirection::down, flag::shift, EventType::flagsChanged, {});
    });
    post([&] { sink->postKey(kMacA, KeyDirection::down, flag::shift, {}, {}); });
    post([&] { sink->postKey(kMacA, KeyDirection::up, flag::shift, {}, {}); });
    post([&] { sink->postKey(kMacShift, KeyDirection::up, 0, EventType::flagsChanged, {}); });
    post([&] {
        sink->postKey(kMacC, KeyDirection::down, flag::control, {}, {});
        sink->postKey(kMacC, KeyDirection::up, flag::control, {}, {});
    });
    const std::vector<std::string> expected = {
        "key 42 down Shift_L -", "modifiers Shift", "key 30 down A A",         "key 30 up A A",
        "key 42 up Shift_L -",   "modifiers -",     "key 29 down Control_L -", "modifiers Control",
        "key 46 down c -",       "key 46 up c -",   "key 29 up Control_L -",   "modifiers -"};
    const auto lines =
        recorder->until([](const std::string& l) { return l == "key 29 up Control_L -"; }, 5);
    auto got = test::linesStarting(lines, {"key", "modifiers"});
    if (auto last = recorder->untilPrefix("modifiers", 5); !last.empty())
        got.push_back(last.back());
    EXPECT_EQ(got, expected) << seen();
}

// What the recorder typed, from its key-down lines, until the key-up of |lastKeysym|.
std::string typedUntil(WaylandRecorder& recorder, const std::string& lastKeysym) {
    const auto lines = recorder.until(
        [&](const std::string& l) {
            return l.rfind("key ", 0) == 0 &&
                   l.find(" up " + lastKeysym + " ") != std::string::npos;
        },
        5);
    std::string typed;
    for (const auto& l : test::linesStarting(lines, {"key "})) {
        if (l.find(" down ") == std::string::npos)
            continue;
        // "key CODE down KEYSYM TEXT": the text is all after the fourth space.
        std::size_t at = 0;
        for (int i = 0; i < 4 && at != std::string::npos; ++i) at = l.find(' ', at + 1);
        const std::string text = at == std::string::npos ? "-" : l.substr(at + 1);
        if (text != "-")
            typed += text;
    }
    return typed;
}

TEST_F(PortalSinkTest, TextTheLayoutTypesArrivesAndTheRestIsOneLine) {
    post([&] { sink->postUnicode(KeyDirection::down, u"aZ9 é!\n☺~"); });
    EXPECT_EQ(typedUntil(*recorder, "asciitilde"), "aZ9 !~") << seen();
    EXPECT_EQ(saidSoFar(), std::vector<std::string>{PortalSink::droppedLine(U"é☺")});
}

}  // namespace
}  // namespace nivlet
