// The wiring's order and its ties, with recording controllers around a real Live and a
// real Updater (on fake network and bundle tools) on the manual clock.
#include "app/gui/wiring.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "support/fakes.h"
#include "update/fake_update_platform.h"

namespace nivlet {
namespace {

using State = Updater::State;
using Phase = Live::Phase;

// Its `encode()` form is used twice below: as the remembered bytes in the defaults and as the body
// of the feed's answer.
const Release kNewer{"1.1", "https://site.example/nivlet-1.1.tar", std::nullopt};

// One log shared by all recording controllers, so that the order of calls between them can be
// compared, not just the calls to each.
struct Recorder {
    std::vector<std::string> log;
};

// Keeps the last visibility asked for and logs each request. It refers to the Live without owning
// it, so the test's own pointer has to keep that alive.
struct RecordingHome final : Home {
    RecordingHome(Recorder& r, std::string n, Live& l) : recorder(r), name(std::move(n)), live(l) {}
    void setVisible(bool v) override {
        visible = v;
        // Looks at `onPlacement` at the moment of the call. If the callback is not installed yet,
        // the suffix is added and the exact log comparison fails, which is how the order of those
        // two steps is checked.
        recorder.log.push_back(name + ".setVisible(" + (v ? "true" : "false") + ")" +
                               (live.onPlacement ? "" : " before onPlacement"));
    }
    Recorder& recorder;
    std::string name;
    Live& live;
    // Empty until the first call, so a home that was never told anything does not pass for a
    // hidden one.
    std::optional<bool> visible;
};

// Logs the stored flag as it stands when the guide opens. "guideShown=true" in the log therefore
// means the flag was written before `show()`, not after it.
struct RecordingGuide final : Guide {
    RecordingGuide(Recorder& r, Defaults& d) : recorder(r), defaults(d) {}
    void show() override {
        ++shown;
        recorder.log.push_back(
            std::string("guide.show guideShown=") +
            (defaults.boolValue(kGuideShownKey).value_or(false) ? "true" : "false"));
    }
    Recorder& recorder;
    Defaults& defaults;
    int shown = 0;
};

// Logs every request for a controller and keeps a shared pointer to the homes, the guide and the
// updater it hands out, so a test can inspect the very objects the Wiring uses.
struct RecordingMakers final : ControllerMakers {
    RecordingMakers(Recorder& r, ManualQueue& q, Defaults& d)
        : recorder(r), queue(q), defaults(d) {}

    std::shared_ptr<Home> notch(const std::shared_ptr<Live>& live) override {
        recorder.log.push_back("notch");
        notchHome = std::make_shared<RecordingHome>(recorder, "notch", *live);
        return notchHome;
    }
    std::shared_ptr<Home> menuBar(const std::shared_ptr<Live>& live) override {
        recorder.log.push_back("menuBar");
        menuBarHome = std::make_shared<RecordingHome>(recorder, "menuBar", *live);
        return menuBarHome;
    }
    std::shared_ptr<Guide> guide(const std::shared_ptr<Live>&) override {
        recorder.log.push_back("guide");
        theGuide = std::make_shared<RecordingGuide>(recorder, defaults);
        return theGuide;
    }
    std::shared_ptr<Updater> updater() override {
        recorder.log.push_back("updater");
        // A real Updater whose terminate callback only counts, so an install can be observed
        // without ending the test process. The callback captures `this`, so these makers must
        // still exist whenever the updater may call it.
        theUpdater = Updater::create(Updater::Deps{queue, defaults, http, tools, out, nullptr,
                                                   [this] { ++terminated; }, nullptr},
                                     {.feedUrl = "https://site.example/linux/latest.json"});
        return theUpdater;
    }
    std::shared_ptr<void> settings(const std::shared_ptr<Live>&,
                                   const std::shared_ptr<Updater>& u) override {
        // Compares identity: the settings must receive the updater made just before, not a second
        // one with a state of its own.
        recorder.log.push_back(u == theUpdater ? "settings(updater)" : "settings(another updater)");
        // A `shared_ptr<void>` can hold anything. Nothing in these tests reads the number; it only
        // makes the pointer non-null.
        return std::make_shared<int>(7);
    }
    std::shared_ptr<void> bigPointer(const std::shared_ptr<Live>&) override {
        recorder.log.push_back("bigPointer");
        return std::make_shared<int>(8);
    }
    void answerReopen(std::function<void()> reopen) override {
        recorder.log.push_back("answerReopen");
        // Kept so that a test can trigger a reopen by hand, as often as it likes.
        reopenRequest = std::move(reopen);
    }

    Recorder& recorder;
    ManualQueue& queue;
    Defaults& defaults;
    // The network fake answers only when a test tells it to, which lets a test stop between the
    // feed's answer and the download's.
    FakeHttp http;
    FakeBundleTools tools;
    std::ostringstream out;
    int terminated = 0;
    std::shared_ptr<RecordingHome> notchHome;
    std::shared_ptr<RecordingHome> menuBarHome;
    std::shared_ptr<RecordingGuide> theGuide;
    // Declared after the queue reference, the fakes and the output stream, so this pointer is
    // released before they are destroyed.
    std::shared_ptr<Updater> theUpdater;
    std::function<void()> reopenRequest;
};

// A screen with a notch as the platform would describe it.
Screen notchedScreen(int id, Rect frame) {
    // The side areas leave a gap of 200 in the middle. For a width of 1920 at x = 0 the left one
    // covers 0 to 860 and the right one 1060 to 1920, both 32 high.
    return Screen{id, frame, 32, Rect{frame.x, frame.y, frame.width / 2 - 100, 32},
                  Rect{frame.x + frame.width / 2 + 100, frame.y, frame.width / 2 - 100, 32}};
}
Screen plainScreen(int id, Rect frame) {
    // No notch means a height of 0 and neither side area.
    return Screen{id, frame, 0, std::nullopt, std::nullopt};
}

// The makers hold references to the queue, the defaults and the recorder, so those members have to
// stay declared before `makers`.
struct WiringFixture : ::testing::Test {
    std::shared_ptr<Live> makeLive() { return Live::create(platform, defaults, queue); }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    Recorder recorder;
    RecordingMakers makers{recorder, queue, defaults};
};

// The whole log is compared, so an extra, missing or reordered call fails. It also fixes that both
// homes get their first visibility before the guide is made, and that the reopen handler is
// installed last.
TEST_F(WiringFixture, ControllersComeInTheirOrderAndTheFirstLaunchOpensTheGuideOnce) {
    auto live = makeLive();
    Wiring wiring(live, defaults, queue, makers);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{
                                "notch", "menuBar", "notch.setVisible(false)",
                                "menuBar.setVisible(true)", "guide", "updater", "settings(updater)",
                                "bigPointer", "guide.show guideShown=true", "answerReopen"}));
    EXPECT_EQ(defaults.boolValue(kGuideShownKey), true);
    // Draining the queue shows that nothing posted during start-up opens the guide a second time.
    queue.runUntilIdle();
    EXPECT_EQ(makers.theGuide->shown, 1);
}

// Only a stored boolean true keeps the guide closed. The string "yes" gives no boolean value and
// so counts as not shown yet, the same as an absent key. Whatever was stored, the flag is true
// afterwards.
TEST_F(WiringFixture, ALaterLaunchLeavesTheGuideClosedAndEachReopenBringsItBack) {
    const struct {
        const char* name;
        std::optional<DefaultsValue> stored;
        int shownAtStart;
    } kCases[] = {
        {"absent", std::nullopt, 1},
        {"false", DefaultsValue{false}, 1},
        {"not a boolean", DefaultsValue{std::string("yes")}, 1},
        {"true", DefaultsValue{true}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The Wiring writes the flag, so each case needs its own defaults, log and makers; sharing
        // them would let the first case close the guide for the next.
        MemoryDefaults fresh;
        if (c.stored)
            fresh.set(kGuideShownKey, *c.stored);
        Recorder log;
        RecordingMakers m(log, queue, fresh);
        auto live = Live::create(platform, fresh, queue);
        Wiring wiring(live, fresh, queue, m);
        EXPECT_EQ(m.theGuide->shown, c.shownAtStart);
        EXPECT_EQ(fresh.boolValue(kGuideShownKey), true);
        ASSERT_TRUE(m.reopenRequest);
        m.reopenRequest();
        m.reopenRequest();
        // A reopen ignores the flag and adds one each time: "absent" goes from 1 to 3, "true" from
        // 0 to 2.
        EXPECT_EQ(m.theGuide->shown, c.shownAtStart + 2);
    }
}

// The stored choice matters only where there is a notch: without one the menu bar home shows even
// if "notch" is stored. With a plain first screen and a notched second one, both homes show.
TEST_F(WiringFixture, TheHomesFollowThePlacementAtStartAndAtEveryChange) {
    const Rect main{0, 0, 1920, 1080};
    const Rect second{1920, 0, 1512, 982};
    const struct {
        const char* name;
        std::vector<Screen> screens;
        const char* placement;  // stored "placement"
        bool notch;
        bool menuBar;
    } kCases[] = {
        {"no screens", {}, "notch", false, true},
        {"no notch, notch chosen", {plainScreen(1, main)}, "notch", false, true},
        {"no notch, menu bar chosen", {plainScreen(1, main)}, "menuBar", false, true},
        {"notch on the first screen", {notchedScreen(1, main)}, "notch", true, false},
        {"notch on the first screen, menu bar chosen",
         {notchedScreen(1, main)},
         "menuBar",
         false,
         true},
        {"notch on a second screen",
         {plainScreen(1, main), notchedScreen(2, second)},
         "notch",
         true,
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice: once with the screens known when the Wiring is built, once with
        // them arriving later. Both paths have to end in the same visibility.
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(atStart ? "at start" : "after a screen change");
            FakeLivePlatform screens;
            MemoryDefaults prefs;
            prefs.set("placement", std::string(c.placement));
            // Keeps the guide from opening, which plays no part in this test.
            prefs.set(kGuideShownKey, true);
            if (atStart)
                screens.screenList = c.screens;
            Recorder log;
            RecordingMakers m(log, queue, prefs);
            auto live = Live::create(screens, prefs, queue);
            Wiring wiring(live, prefs, queue, m);
            if (!atStart) {
                screens.screenList = c.screens;
                // The queue is drained after the notification so that any work the change posted
                // is finished before the homes are looked at.
                screens.fire();
                queue.runUntilIdle();
            }
            EXPECT_EQ(m.notchHome->visible, c.notch);
            EXPECT_EQ(m.menuBarHome->visible, c.menuBar);
        }
    }
}

TEST_F(WiringFixture, ChoosingTheMenuBarAndBackMovesTheHomes) {
    platform.screenList = {notchedScreen(1, Rect{0, 0, 1920, 1080})};
    auto live = makeLive();
    Wiring wiring(live, defaults, queue, makers);
    // An assertion, because the steps below prove a move only if the notch home was the visible
    // one to begin with.
    ASSERT_EQ(makers.notchHome->visible, true);
    // The homes are checked without running the queue: they have to follow inside the `set` call
    // itself.
    live->placement.set(Live::Placement::menuBar);
    EXPECT_EQ(makers.notchHome->visible, false);
    EXPECT_EQ(makers.menuBarHome->visible, true);
    live->placement.set(Live::Placement::notch);
    EXPECT_EQ(makers.notchHome->visible, true);
    EXPECT_EQ(makers.menuBarHome->visible, false);
}

TEST_F(WiringFixture, UpdateReadyReflectsARememberedReleaseRightAfterStartUp) {
    const std::string json = kNewer.encode();
    // The remembered release is stored as bytes, not as a string, holding the same JSON that a
    // feed answer carries.
    defaults.set(kUpdateFoundKey, Bytes(json.begin(), json.end()));
    auto live = makeLive();
    Wiring wiring(live, defaults, queue, makers);
    EXPECT_EQ(makers.theUpdater->state(), State::available(kNewer));
    // The queue has not run since the Wiring was built, so the flag must be brought up to date
    // during construction and not wait for the updater's next change.
    EXPECT_TRUE(live->updateReady());
}

// Takes an update from the feed to ready while the connection is live, then walks the phase
// through paused to waiting. Only the last step may start the install.
TEST_F(WiringFixture, AReadyUpdateInstallsFromThePhaseChangeThatEndsTheConnection) {
    auto live = makeLive();
    Wiring wiring(live, defaults, queue, makers);
    auto& updater = *makers.theUpdater;
    // Set before the check so that the update becomes ready while the app is busy; otherwise it
    // could install at once and the phase change would prove nothing.
    live->phase.set(Phase::live);
    queue.runUntilIdle();
    updater.check();
    // Each answer is followed by a run of the queue, so that the updater has handled it and asked
    // for the next thing before the test supplies that. The feed's answer leads to the download,
    // and the download to ready.
    makers.http.answer(HttpResponse{200, kNewer.encode()});
    queue.runUntilIdle();
    makers.http.answerDownload(HttpDownload{200, "/cache/nivlet/dl"});
    queue.runUntilIdle();
    // Stops here unless the release is ready, since the counts below would otherwise stay at 0 for
    // the wrong reason.
    ASSERT_EQ(updater.state(), State::ready(kNewer));
    ASSERT_EQ(makers.terminated, 0) << "busy while the remote is live";

    live->phase.set(Phase::paused);
    queue.runUntilIdle();
    EXPECT_EQ(makers.terminated, 0) << "still busy while paused";
    live->phase.set(Phase::waiting);
    // The check runs on a later turn, when the new phase is stored.
    EXPECT_EQ(makers.terminated, 0);
    queue.runUntilIdle();
    // Exactly 1: the phase change leads to one termination, not one for every turn of the queue.
    EXPECT_EQ(makers.terminated, 1);
    EXPECT_NE(makers.out.str().find("Update: installing 1.1"), std::string::npos);
}

}  // namespace
}  // namespace nivlet
