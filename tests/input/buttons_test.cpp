// Clicks, held buttons, drags, scrolling and releasing everything, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "input/double_click.h"
#include "input_fixture.h"

namespace nivlet {
namespace {

// --- Click counting ---

struct TimedClick {
    double after;  // seconds since the previous click
    Point at;
    MouseButton button = MouseButton::left;
};

// Runs each case on a fresh fixture with a 0.5 s double-click interval, so no count leaks between
// cases. The whole call log is compared, so a stray, missing or reordered post fails as surely as
// a wrong click state.
TEST(ClickCounting, ClickStatesFollowTimeAndDistance) {
    const Point p{500, 500};
    // Distance is straight-line, not per axis: an offset of (3, 5) is about 5.83 points and still
    // counts, while (4.3, 4.3) is about 6.08 and restarts although neither axis reaches six. Both
    // limits are exclusive, so exactly 6 points or exactly 0.5 s starts again at 1.
    const struct {
        const char* name;
        std::vector<TimedClick> clicks;
        // Runs parallel to clicks: one expected click state per click, in the same order.
        std::vector<std::int64_t> states;
    } kCases[] = {
        {"double then triple", {{0, p}, {0.2, p + Point{3, 0}}, {0.2, p + Point{3, 2}}}, {1, 2, 3}},
        {"counting goes on past three", {{0, p}, {0.1, p}, {0.1, p}, {0.1, p}}, {1, 2, 3, 4}},
        {"six points away restarts", {{0, p}, {0.1, p + Point{6, 0}}}, {1, 1}},
        {"just under six points", {{0, p}, {0.1, p + Point{3, 5}}}, {1, 2}},
        {"diagonal of six restarts", {{0, p}, {0.1, p + Point{4.3, 4.3}}}, {1, 1}},
        {"the interval itself restarts", {{0, p}, {0.5, p}}, {1, 1}},
        {"just inside the interval", {{0, p}, {0.49, p}}, {1, 2}},
        {"interval counts from the last click", {{0, p}, {0.4, p}, {0.4, p}}, {1, 2, 3}},
        {"a restart begins a new sequence", {{0, p}, {0.1, p}, {0.6, p}, {0.1, p}}, {1, 2, 1, 2}},
        {"right and left share the count",
         {{0, p, MouseButton::right}, {0.1, p, MouseButton::left}},
         {1, 2}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        InputFixture f(timing(0.5));
        std::vector<Call> expected;
        for (const auto& click : c.clicks) {
            f.queue.advance(click.after);
            // The click is given no time, so it lands where the pointer is. Setting the sink's
            // location puts the pointer there without logging a move of its own.
            f.sink.location = click.at;
            f.buttons.click(click.button, std::nullopt);
            // A click adds three expected posts (move, press, release), so the size over 3 is the
            // index of this click: 6 entries before the third click give index 2. Read it before
            // the pushes below.
            const std::int64_t state = c.states[expected.size() / 3];
            const bool right = click.button == MouseButton::right;
            // The move before the press names the left button and carries no click state, even
            // when the click itself is a right click.
            expected.push_back(Mouse{EventType::mouseMoved, click.at, MouseButton::left, {}, 0});
            expected.push_back(Mouse{right ? EventType::rightMouseDown : EventType::leftMouseDown,
                                     click.at, click.button, clickState(state), 0});
            expected.push_back(Mouse{right ? EventType::rightMouseUp : EventType::leftMouseUp,
                                     click.at, click.button, clickState(state), 0});
        }
        EXPECT_EQ(f.calls(), expected);
    }
}

TEST(ClickCounting, FollowsTheSystemInterval) {
    InputFixture f(timing(0.8));
    f.buttons.click(MouseButton::left, std::nullopt);
    // 0.7 s lies past the 0.5 s default but inside 0.8 s, so a click state of 2 is reached only if
    // the configured interval is used.
    f.queue.advance(0.7);
    f.buttons.click(MouseButton::left, std::nullopt);
    EXPECT_EQ(f.sink.only<Mouse>().back().fields, clickState(2));
}

TEST(ClickCounting, ClickDuringADragMovesWithTheButtonDown) {
    InputFixture f;
    f.buttons.beginDrag(std::nullopt);
    // Drops the drag's own move and press, leaving just the three posts of the click.
    f.sink.clear();
    f.buttons.click(MouseButton::right, std::nullopt);
    ASSERT_EQ(f.calls().size(), 3u);
    // The drag holds the left button, so the move that leads the right click goes out as a left
    // drag rather than a plain move.
    EXPECT_EQ(std::get<Mouse>(f.calls()[0]).type, EventType::leftMouseDragged);
}

// --- Held buttons ---

TEST(HeldButtons, PressCountsUnlessItStartsANewSequence) {
    InputFixture f;
    f.buttons.click(MouseButton::left, std::nullopt);
    f.queue.advance(0.1);
    // With true as the last argument the press joins the running sequence: the click 0.1 s earlier
    // was 1, so this press is 2, and its release repeats that number.
    f.buttons.setButton(MouseButton::left, true, true);
    f.buttons.setButton(MouseButton::left, false, true);
    f.queue.advance(0.1);
    // A non-counting press after recent clicks starts over at 1.
    f.buttons.setButton(MouseButton::right, true, false);
    f.buttons.setButton(MouseButton::right, false, false);

    const auto mice = f.sink.only<Mouse>();
    // Three posts from the click, then one for each of the four setButton calls. The pointer is
    // already in place, so those add no moves, and the button events start at index 3.
    ASSERT_EQ(mice.size(), 7u);
    const Point p{500, 500};
    EXPECT_EQ(mice[3], (Mouse{EventType::leftMouseDown, p, MouseButton::left, clickState(2), 0}));
    EXPECT_EQ(mice[4], (Mouse{EventType::leftMouseUp, p, MouseButton::left, clickState(2), 0}));
    EXPECT_EQ(mice[5], (Mouse{EventType::rightMouseDown, p, MouseButton::right, clickState(1), 0}));
    EXPECT_EQ(mice[6], (Mouse{EventType::rightMouseUp, p, MouseButton::right, clickState(1), 0}));
}

TEST(HeldButtons, ReleaseWithoutAnyClickHasClickStateOne) {
    InputFixture f;
    // Marks the button as held without a press going through, so the release matches a held button
    // while no click state has been set yet. It must then fall back to 1.
    f.held.button = MouseButton::left;
    f.buttons.setButton(MouseButton::left, false, true);
    EXPECT_EQ(f.sink.only<Mouse>(),
              (std::vector<Mouse>{
                  {EventType::leftMouseUp, {500, 500}, MouseButton::left, clickState(1), 0}}));
}

TEST(HeldButtons, MismatchedPressesAndReleasesPostAndCountNothing) {
    InputFixture f;
    f.buttons.setButton(MouseButton::left, true, true);
    // The queue is drained before report.clicks is read, here and below, so that a count still
    // waiting on it is not missed.
    f.queue.runUntilIdle();
    ASSERT_EQ(f.report.clicks, 1);
    f.sink.clear();

    f.buttons.setButton(MouseButton::right, false, true);  // not the held button
    f.buttons.setButton(MouseButton::right, true, true);   // one button at a time
    f.buttons.setButton(MouseButton::left, true, true);    // resent press
    f.queue.runUntilIdle();
    EXPECT_TRUE(f.calls().empty());
    EXPECT_EQ(f.report.clicks, 1);
    EXPECT_EQ(f.held.button, MouseButton::left);

    f.buttons.setButton(MouseButton::left, false, true);
    f.buttons.setButton(MouseButton::left, false, true);  // resent release
    f.queue.runUntilIdle();
    EXPECT_EQ(f.calls().size(), 1u);
    // A counted press and its release add one each, so the pair makes 2. The resent release finds
    // no held button and adds nothing.
    EXPECT_EQ(f.report.clicks, 2);
    EXPECT_FALSE(f.held.button);
}

TEST(HeldButtons, PressLandsWhereRelativeMotionIsHeading) {
    InputFixture f;
    // The clock does not advance before the press, so all 40 points of the motion are still
    // outstanding when the button goes down.
    f.pointer.moveBy(40, 0);
    f.buttons.setButton(MouseButton::left, true, true);
    // The motion in flight is completed first, then the press happens at its goal.
    const auto mice = f.sink.only<Mouse>();
    ASSERT_EQ(mice.size(), 2u);
    EXPECT_EQ(mice[0].type, EventType::mouseMoved);
    EXPECT_EQ(mice[0].location, (Point{540, 500}));
    EXPECT_EQ(mice[1].type, EventType::leftMouseDown);
    EXPECT_EQ(mice[1].location, (Point{540, 500}));
}

// --- Drags ---

TEST(Drags, BeginAndEndPostPressAndReleaseOnce) {
    InputFixture f;
    const Point p{500, 500};
    f.buttons.endDrag(std::nullopt);  // not dragging
    EXPECT_TRUE(f.calls().empty());

    f.buttons.beginDrag(std::nullopt);
    f.buttons.beginDrag(std::nullopt);  // already dragging
    EXPECT_EQ(f.calls(),
              (std::vector<Call>{
                  Mouse{EventType::mouseMoved, p, MouseButton::left, {}, 0},
                  Mouse{EventType::leftMouseDown, p, MouseButton::left, clickState(1), 0},
              }));
    EXPECT_TRUE(f.held.dragging);

    f.sink.clear();
    f.buttons.endDrag(std::nullopt);
    f.buttons.endDrag(std::nullopt);
    // Ending the drag posts a drag event at the release point first, even though the pointer has
    // not moved since the press.
    EXPECT_EQ(f.calls(), (std::vector<Call>{
                             Mouse{EventType::leftMouseDragged, p, MouseButton::left, {}, 0},
                             Mouse{EventType::leftMouseUp, p, MouseButton::left, clickState(1), 0},
                         }));
    EXPECT_FALSE(f.held.dragging);
}

TEST(Drags, DragsAreNotCountedClicks) {
    InputFixture f;
    f.buttons.beginDrag(std::nullopt);
    f.buttons.endDrag(std::nullopt);
    // Same place and no time passed: had the drag counted as a click, this one would carry click
    // state 2.
    f.buttons.click(MouseButton::left, std::nullopt);
    f.queue.runUntilIdle();
    EXPECT_EQ(f.sink.only<Mouse>().back().fields, clickState(1));
    // Zero even after the plain click: click() leaves this count alone too, unlike setButton with
    // true as its last argument.
    EXPECT_EQ(f.report.clicks, 0);
}

TEST(Drags, UntimedBeginAndEndLookBackIntoTheAimHistory) {
    InputFixture f;
    // Sweep the aim across the screen for half a second and note where each tick posted.
    std::vector<std::pair<double, Point>> posted;
    // 130 ticks of 1/240 s cover about 0.54 s, longer than the 0.45 s that beginDrag looks back.
    for (int i = 0; i < 130; ++i) {
        f.pointer.aimAt(-10 + i * 0.15, 0, std::nullopt);
        const std::size_t before = f.calls().size();
        f.queue.advance(kTick);
        if (f.calls().size() > before)
            posted.emplace_back(PointerMotionProbe(f.pointer).newestHistoryTime(), f.sink.location);
    }
    ASSERT_GT(posted.size(), 100u);
    // Gives the newest posted point no later than t, without interpolating. The entries are in
    // time order, so the last match wins; a time before all of them gives the first point.
    auto pointAt = [&](double t) {
        Point p = posted.front().second;
        for (const auto& [time, point] : posted)
            if (time <= t)
                p = point;
        return p;
    };
    // The clock stands still from here on, so both look-backs count from this same instant.
    const double now = f.queue.now();
    f.sink.clear();
    f.buttons.beginDrag(std::nullopt);
    f.buttons.endDrag(std::nullopt);
    const auto mice = f.sink.only<Mouse>();
    // Move and press from the begin, drag and release from the end; indexes 1 and 3 are the press
    // and the release.
    ASSERT_EQ(mice.size(), 4u);
    EXPECT_EQ(mice[1].location, pointAt(now - 0.45));
    EXPECT_EQ(mice[3].location, pointAt(now - 0.1));
    // Guards against a sweep that stood still, which would satisfy both checks above whatever the
    // look-back times were.
    EXPECT_NE(mice[1].location, mice[3].location);
}

// --- Scrolling ---

// Posts of one scroll on the running frame loop, with the tick number of each.
struct ScrollRun {
    std::vector<Scroll> posts;
    // Parallel to posts: frames[i] is the tick that sent posts[i].
    std::vector<std::int64_t> frames;
};

// Notices a post by the growth of the sink's scroll count, so the sink must hold no scrolls on
// entry; an older one would be recorded as new.
ScrollRun runScroll(InputFixture& f, int ticks) {
    ScrollRun run;
    for (int i = 0; i < 2 * ticks; ++i) {
        // Half-tick steps: at most one tick runs per step.
        f.queue.advance(kTick / 2);
        const auto scrolls = f.sink.only<Scroll>();
        if (scrolls.size() > run.posts.size()) {
            // Only the newest scroll is recorded below, so two posts in one step would lose one;
            // this check makes that fail.
            EXPECT_EQ(scrolls.size(), run.posts.size() + 1);
            run.posts.push_back(scrolls.back());
            run.frames.push_back(f.pointer.frames());
        }
    }
    return run;
}

TEST(Scrolling, OwedPixelsDrainOnEvenTicks) {
    // Each step is 40 % of what is owed, cut toward zero, and the last 2 pixels go at once: 10
    // sends 4, leaving 6; then 2 (of 2.4), 1 (of 1.6), 1 (of 1.2), and the final 2. The axes drain
    // independently, and a fraction is rounded to whole pixels, so 0.4 sends nothing and 0.6 sends
    // 1.
    const struct {
        double vertical, horizontal;
        std::vector<std::pair<std::int32_t, std::int32_t>> steps;
    } kCases[] = {
        {10, 0, {{4, 0}, {2, 0}, {1, 0}, {1, 0}, {2, 0}}},
        {-7, 0, {{-2, 0}, {-2, 0}, {-1, 0}, {-2, 0}}},
        {100,
         0,
         {{40, 0}, {24, 0}, {14, 0}, {8, 0}, {5, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 0}, {2, 0}}},
        {1, 0, {{1, 0}}},
        {0, -10, {{0, -4}, {0, -2}, {0, -1}, {0, -1}, {0, -2}}},
        {10, -7, {{4, -2}, {2, -2}, {1, -1}, {1, -2}, {2, 0}}},
        {0.4, 0, {}},
        {0.6, 0, {{1, 0}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.vertical << ", " << c.horizontal);
        InputFixture f;
        f.queue.advance(0.5);  // the loop has fallen to its slow rate
        ASSERT_FALSE(f.pointer.frameLoopFast());
        f.buttons.scrollBy(c.vertical, c.horizontal);
        // The longest case needs ten posts two ticks apart, so 40 ticks leave room for the loop to
        // slow down again before the checks below.
        const ScrollRun run = runScroll(f, 40);

        std::vector<Scroll> expected;
        for (auto [v, h] : c.steps) expected.push_back({v, h, 0});
        EXPECT_EQ(run.posts, expected);
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i] % 2, 0);
            if (i > 0) {
                EXPECT_EQ(run.frames[i] - run.frames[i - 1], 2);
            }
        }
        // Nothing may linger, not even the 0.4 that was too small to send.
        EXPECT_EQ(f.buttons.scrollLeft(), Point{});
        EXPECT_FALSE(f.pointer.frameLoopFast());
    }
}

TEST(Scrolling, OwedScrollIsClamped) {
    InputFixture f;
    f.buttons.scrollBy(200000, -300000);
    EXPECT_EQ(f.buttons.scrollLeft(), (Point{100000, -100000}));
    // The limit applies to the running total and the excess is forgotten: 100000 - 50000 leaves
    // 50000, where an unclamped 200000 would have left 150000.
    f.buttons.scrollBy(-50000, 1);
    EXPECT_EQ(f.buttons.scrollLeft(), (Point{50000, -99999}));
}

TEST(Scrolling, NothingOwedKeepsTheLoopSlow) {
    InputFixture f;
    f.queue.advance(0.5);
    ASSERT_FALSE(f.pointer.frameLoopFast());
    // A scroll of zero owes nothing and must not wake the loop, while the 3 pixels below switch it
    // to the fast rate before any tick has run.
    f.buttons.scrollBy(0, 0);
    EXPECT_FALSE(f.pointer.frameLoopFast());
    f.buttons.scrollBy(3, 0);
    EXPECT_TRUE(f.pointer.frameLoopFast());
}

// --- The double-click interval ---

TEST(DoubleClickInterval, PreferenceThenDesktopThenHalfASecond) {
    // NaN compares false with everything, so a test for values at or below zero would let it
    // through; it needs its own case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::optional<DefaultsValue> stored;
        std::optional<double> desktop;
        double expected;
    } kCases[] = {
        {"nothing known", std::nullopt, std::nullopt, 0.5},
        {"the desktop's value", std::nullopt, 0.4, 0.4},
        {"the preference wins", 0.3, 0.4, 0.3},
        {"a zero preference is passed over", 0.0, 0.4, 0.4},
        {"a negative preference is passed over", -1.0, std::nullopt, 0.5},
        {"a NaN preference is passed over", nan, 0.25, 0.25},
        {"a text preference is passed over", std::string("fast"), 0.25, 0.25},
        {"an infinite desktop value is passed over", std::nullopt, inf, 0.5},
        {"a zero desktop value is passed over", std::nullopt, 0.0, 0.5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MemoryDefaults defaults;
        // Without a stored value the key stays absent, which is a different case from a stored
        // zero.
        if (c.stored)
            defaults.set(kDoubleClickIntervalKey, *c.stored);
        EXPECT_EQ(doubleClickInterval(defaults, c.desktop), c.expected);
    }
}

}  // namespace
}  // namespace nivlet
