/*
 * Drives Live with an in-memory store, a fake platform and a clock moved by hand, so no test waits
 * in real time. Live picks up stored and platform values when it is created; later assignments are
 * saved first and then reported through a callback. Toast expiry and the trust poll run inside
 * queue.advance, and screen changes arrive through platform.fire. Table tests build a new store,
 * queue and platform for each row, so no row sees what another left behind.
 */
#include "live/live.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "support/fakes.h"

namespace nivlet {
namespace {

using Placement = Live::Placement;
using Toast = Live::Toast;

// In-memory defaults that log every write.
class LoggingDefaults final : public MemoryDefaults {
  public:
    // Tests seed stored values with the qualified MemoryDefaults::set, which bypasses this
    // override. The log therefore holds just the writes that came through the interface, in order
    // and with repeats.
    void set(const std::string& key, DefaultsValue value) override {
        writes.push_back({key, value});
        MemoryDefaults::set(key, std::move(value));
    }
    std::vector<std::pair<std::string, DefaultsValue>> writes;
};

// The zero inset and the two missing top areas are what make this a screen without a notch.
Screen plainScreen(int id) {
    return Screen{id, Rect{0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt};
}
// The two top areas leave a gap from x 660 to 852, 192 wide, and their strip ends at the top edge:
// 950 + 32 = 982, with y growing upward.
Screen notchScreen(int id) {
    return Screen{id, Rect{0, 0, 1512, 982}, 32, Rect{0, 950, 660, 32}, Rect{852, 950, 660, 32}};
}

// Members are destroyed in reverse order, so live is released before the platform, store and queue
// it was created with. Keep it declared last.
struct LiveFixture : ::testing::Test {
    // Separate from the fixture's construction so that a test can first seed the defaults and set
    // up the platform, which Live reads while it is being created.
    std::shared_ptr<Live> make() {
        live = Live::create(platform, defaults, queue);
        return live;
    }
    ManualQueue queue{0};
    LoggingDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
};

TEST_F(LiveFixture, StartsWithTheInitialValuesAndWritesNothingBack) {
    defaults.MemoryDefaults::set("pinned", true);
    platform.isTrusted = false;
    int callbacks = 0;
    make();
    EXPECT_EQ(live->phase(), Live::Phase::waiting);
    EXPECT_EQ(live->toast(), std::nullopt);
    EXPECT_EQ(live->pointer(), (Point{0.5, 0.5}));
    EXPECT_EQ(live->rate(), 0);
    EXPECT_EQ(live->clicks(), 0);
    EXPECT_TRUE(live->pinned());
    EXPECT_FALSE(live->trusted());
    EXPECT_FALSE(live->hasNotch());
    EXPECT_FALSE(live->pausedHere());
    live->onSpeed = [&](double) { ++callbacks; };
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(callbacks, 0);
}

TEST_F(LiveFixture, StoredSpeedIsPositiveAndWithinTheSettingsRange) {
    // Two rules in order. A value that is missing, mistyped, not finite or not above zero becomes
    // 1.0; what remains is clamped to 0.5 through 2.0. So -2.0 gives 1.0 and not 0.5, while 0.01
    // gives 0.5 and 2.5 gives 2.0.
    const struct {
        const char* name;
        std::optional<DefaultsValue> stored;
        double speed;
    } kCases[] = {
        {"absent", std::nullopt, 1.0},
        {"zero", 0.0, 1.0},
        {"negative", -2.0, 1.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0},
        {"infinite", std::numeric_limits<double>::infinity(), 1.0},
        {"minus infinite", -std::numeric_limits<double>::infinity(), 1.0},
        {"mistyped", std::string("2.5"), 1.0},
        {"in range", 1.5, 1.5},
        {"lowest offered", 0.5, 0.5},
        {"highest offered", 2.0, 2.0},
        {"above the range", 2.5, 2.0},
        {"below the range", 0.01, 0.5},
        {"huge", 1e308, 2.0},
        {"tiny", 1e-308, 0.5},
        {"subnormal", std::numeric_limits<double>::denorm_min(), 0.5},
    };
    for (const auto& c : kCases) {
        LoggingDefaults d;
        if (c.stored)
            d.MemoryDefaults::set("speed", *c.stored);
        ManualQueue q;
        FakeLivePlatform p;
        auto l = Live::create(p, d, q);
        EXPECT_EQ(l->speed(), c.speed) << c.name;
        // The correction stays in memory: reading an unusable speed must not overwrite what is
        // stored.
        EXPECT_TRUE(d.writes.empty()) << c.name;
    }
}

TEST_F(LiveFixture, StoredPlacementIsMenuBarOnlyWhenExactlySo) {
    // The comparison is exact, so another case, a trailing space or a value that is not a string
    // falls back to the notch.
    const struct {
        std::optional<DefaultsValue> stored;
        Placement placement;
    } kCases[] = {
        {std::nullopt, Placement::notch},
        {std::string("menuBar"), Placement::menuBar},
        {std::string("menubar"), Placement::notch},
        {std::string("MENUBAR"), Placement::notch},
        {std::string(""), Placement::notch},
        {std::string("menuBar "), Placement::notch},
        {std::string("notch"), Placement::notch},
        {std::string("tray"), Placement::notch},
        {true, Placement::notch},
    };
    for (const auto& c : kCases) {
        LoggingDefaults d;
        if (c.stored)
            d.MemoryDefaults::set("placement", *c.stored);
        ManualQueue q;
        FakeLivePlatform p;
        // The bool row holds no string, and std::get would throw on it, so the failure text asks
        // for the type first.
        EXPECT_EQ(Live::create(p, d, q)->placement(), c.placement)
            << (c.stored && std::holds_alternative<std::string>(*c.stored)
                    ? std::get<std::string>(*c.stored)
                    : "(other)");
    }
}

TEST_F(LiveFixture, AssignmentsPersistThenCallTheirCallbacks) {
    make();
    std::vector<std::string> log;
    // Reads the value and the store from inside the callback, which proves that both are already
    // up to date when it runs.
    live->onSpeed = [&](double v) {
        log.push_back("onSpeed " + std::to_string(v) + " stored " + std::to_string(live->speed()) +
                      " saved " + std::to_string(*defaults.doubleValue("speed")));
    };
    live->onPause = [&](bool v) { log.push_back(std::string("onPause ") + (v ? "1" : "0")); };
    live->onPlacement = [&](Placement p) {
        log.push_back(std::string("onPlacement ") +
                      (p == Placement::menuBar ? "menuBar" : "notch"));
    };
    live->pinned.set(true);
    live->speed.set(1.5);
    live->placement.set(Placement::menuBar);
    live->pausedHere.set(false);  // the value it already has: still calls onPause
    live->pausedHere.set(false);
    // pausedHere was set twice and is absent here: it calls its callback but is not persisted.
    const std::vector<std::pair<std::string, DefaultsValue>> writes = {
        {"pinned", true}, {"speed", 1.5}, {"placement", std::string("menuBar")}};
    EXPECT_EQ(defaults.writes, writes);
    EXPECT_EQ(log, (std::vector<std::string>{"onSpeed 1.500000 stored 1.500000 saved 1.500000",
                                             "onPlacement menuBar", "onPause 0", "onPause 0"}));
}

TEST_F(LiveFixture, SecondToastGetsItsFullTimeAndTheFirstExpiryDoesNotClearIt) {
    make();
    std::vector<std::optional<Toast>> seen;
    // Subscribing delivers the current value at once, which is why seen begins with an empty
    // toast.
    auto sub = live->toast.subscribe([&](const std::optional<Toast>& t) { seen.push_back(t); });
    live->showToast(Toast::connected);
    queue.advance(1.0);
    live->showToast(Toast::paused);
    // The first toast's expiry falls within this step and must leave the second alone. Shown at
    // 1.0, the second is still there at 2.7 and gone at 2.8, so it gets its own full time.
    queue.advance(1.7);  // 2.7 s after the first, 1.7 s after the second
    EXPECT_EQ(live->toast(), Toast::paused);
    queue.advance(0.1);
    EXPECT_EQ(live->toast(), std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::optional<Toast>>{std::nullopt, Toast::connected,
                                                       Toast::paused, std::nullopt}));
    // Nothing may be left in the queue that would clear the toast again and send a fifth notice.
    queue.advance(10);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(LiveFixture, ToastExpiryAfterLiveIsGoneDoesNothing) {
    make();
    live->showToast(Toast::lost);
    // Taken before the reset to show that live was the last owner. If the pending expiry or the
    // poll held a shared pointer, Live would survive the reset.
    std::weak_ptr<Live> weak = live;
    live.reset();
    EXPECT_TRUE(weak.expired());
    queue.advance(5);  // the expiry and the trust poll find no Live
}

TEST_F(LiveFixture, NotchRules) {
    const struct {
        const char* name;
        std::vector<Screen> screens;
        Placement placement;
        // The table separates four answers. hasNotch needs one screen with both an inset and a
        // top-left area; notchOnMain asks that of the first screen. inMenuBar is true when the
        // menu bar is chosen or the main screen has no notch, while effectivePlacement falls back
        // to the menu bar only when it is chosen or no screen has a notch. With the notch on a
        // second screen, inMenuBar is therefore true and the effective placement is still notch.
        bool hasNotch, notchOnMain, inMenuBar;
        Placement effective;
    } kCases[] = {
        {"no screens", {}, Placement::notch, false, false, true, Placement::menuBar},
        {"no notch", {plainScreen(1)}, Placement::notch, false, false, true, Placement::menuBar},
        {"notch on main",
         {notchScreen(1), plainScreen(2)},
         Placement::notch,
         true,
         true,
         false,
         Placement::notch},
        {"notch on main, menu bar chosen",
         {notchScreen(1)},
         Placement::menuBar,
         true,
         true,
         true,
         Placement::menuBar},
        {"notch on a second screen",
         {plainScreen(1), notchScreen(2)},
         Placement::notch,
         true,
         false,
         true,
         Placement::notch},
        {"inset without top-left area",
         {Screen{1, Rect{0, 0, 1512, 982}, 32, std::nullopt, Rect{852, 950, 660, 32}}},
         Placement::notch,
         false,
         false,
         true,
         Placement::menuBar},
        {"screens without ids, notch on the second",
         {Screen{.frame = Rect{0, 0, 1920, 1080}},
          Screen{.frame = Rect{1920, 0, 1512, 982},
                 .topInset = 32,
                 .auxiliaryTopLeft = Rect{1920, 950, 660, 32}}},
         Placement::notch,
         true,
         false,
         true,
         Placement::notch},
        {"top-left area without inset",
         {Screen{1, Rect{0, 0, 1512, 982}, 0, Rect{0, 950, 660, 32}, {}}},
         Placement::notch,
         false,
         false,
         true,
         Placement::menuBar},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LoggingDefaults d;
        // Seeds the choice through the store, since Live::create takes no placement.
        d.MemoryDefaults::set("placement",
                              std::string(c.placement == Placement::menuBar ? "menuBar" : "notch"));
        ManualQueue q;
        FakeLivePlatform p;
        p.screenList = c.screens;
        auto l = Live::create(p, d, q);
        EXPECT_EQ(l->hasNotch(), c.hasNotch);
        EXPECT_EQ(l->notchOnMain(), c.notchOnMain);
        EXPECT_EQ(l->inMenuBar(), c.inMenuBar);
        EXPECT_EQ(l->effectivePlacement(), c.effective);
    }
}

TEST_F(LiveFixture, ChoosingTheNotchWithoutOneStoresNotchAndPlacesInTheMenuBar) {
    platform.screenList = {plainScreen(1)};
    make();
    std::vector<Placement> placed;
    live->onPlacement = [&](Placement p) { placed.push_back(p); };
    // The user's choice and its effect part here: the store keeps "notch", while the callback
    // receives the effective placement. The choice is thus still there if a screen with a notch is
    // connected later.
    live->placement.set(Placement::notch);
    EXPECT_EQ(defaults.stringValue("placement"), "notch");
    EXPECT_EQ(placed, (std::vector<Placement>{Placement::menuBar}));
}

TEST_F(LiveFixture, EveryScreenChangeRefreshesTheNotchFactsAndCallsOnPlacement) {
    platform.screenList = {plainScreen(1)};
    make();
    std::vector<Placement> placed;
    live->onPlacement = [&](Placement p) { placed.push_back(p); };
    int notchNotices = 0;
    // Counts assignments, not differences: the first two fires leave the value false and still
    // notify.
    auto sub = live->hasNotch.subscribe([&](const bool&) { ++notchNotices; });

    platform.fire();  // nothing changed: still called
    platform.fire();
    platform.screenList = {plainScreen(1), notchScreen(2)};
    platform.fire();
    EXPECT_TRUE(live->hasNotch());
    EXPECT_FALSE(live->notchOnMain());
    EXPECT_TRUE(live->inMenuBar());
    // The same two screens in another order: the first in the list is the main one, so the swap
    // alone moves the notch to the main screen.
    platform.screenList = {notchScreen(2), plainScreen(1)};
    platform.fire();
    EXPECT_TRUE(live->notchOnMain());
    EXPECT_FALSE(live->inMenuBar());
    // One entry for each of the four fires. The third is already notch although that notch is on
    // the second screen, because the callback gets the effective placement and not inMenuBar.
    EXPECT_EQ(placed, (std::vector<Placement>{Placement::menuBar, Placement::menuBar,
                                              Placement::notch, Placement::notch}));
    EXPECT_EQ(notchNotices, 5);  // the subscription's own, then one per change
    EXPECT_TRUE(defaults.writes.empty()) << "a screen change never touches the stored placement";

    std::weak_ptr<Live> weak = live;
    live.reset();
    platform.fire();  // the watch holds Live weakly
    EXPECT_EQ(placed.size(), 4u);
}

TEST_F(LiveFixture, TrustPollAssignsOnlyWhenTheAnswerChanges) {
    platform.isTrusted = false;
    make();
    int notices = 0;
    auto sub = live->trusted.subscribe([&](const bool&) { ++notices; });
    // This subscription reports that something in Live is about to change. Unlike the one on
    // trusted, it does not call back on subscribing, so the count starts at 1 and not 2.
    auto whole = live->willChange.subscribe([&] { ++notices; });
    // Creating Live may already have asked the platform, so the polls are counted from here.
    const int queriesAtStart = platform.trustQueries;
    queue.advance(3);
    // Advancing by 3 gives three queries, one per unit of queue time.
    EXPECT_EQ(platform.trustQueries - queriesAtStart, 3);
    EXPECT_EQ(notices, 1);  // only the subscription's current value
    platform.isTrusted = true;
    queue.advance(1);
    EXPECT_TRUE(live->trusted());
    EXPECT_EQ(notices, 3);  // will-change and the new value, exactly once
    // Five more polls return the same answer and must stay silent.
    queue.advance(5);
    EXPECT_EQ(notices, 3);
}

}  // namespace
}  // namespace nivlet
