/*
 * Checks the monitor list against a private X server while xrandr changes it from outside, and the
 * input facts against a repeat rate set with xset. A change travels from the server to the
 * source's watcher, whose callback invalidates Displays, so that the next read gives the new
 * rectangles. The callback comes from another thread, so the test waits for each change with a
 * time limit. The last test covers a display that cannot be opened.
 */
#include "platform/x11/x11_displays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/x11/x11_facts.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::runWithDisplay;

// Matches position and size exactly, at any place in the list.
bool has(const std::vector<Rect>& rects, Rect r) {
    return std::find(rects.begin(), rects.end(), r) != rects.end();
}

TEST(X11Displays, FollowsMonitorChanges) {
    NIVLET_START_XVFB(xvfb, "3840x1080x24");
    auto source = X11DisplaySource::open(xvfb->display().c_str());
    ASSERT_TRUE(source);
    const Rect screen{0, 0, 3840, 1080}, left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
    EXPECT_EQ(source->activeDisplays(), std::vector<Rect>{screen});
    EXPECT_EQ(source->mainDisplay(), screen);

    Displays displays(*source);
    std::mutex lock;
    std::condition_variable changed;
    int changes = 0;
    // Invalidates before counting and notifying, so that a woken waiter doesn't read the old
    // rectangles.
    source->watch([&] {
        displays.invalidate();
        std::lock_guard guard(lock);
        ++changes;
        changed.notify_all();
    });
    // Waits (bounded) for a change notification after which |done| holds.
    auto seen = [&](auto done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            // The mutex is released while the rectangles are read, so the callback can count
            // meanwhile, and taken again because wait_for needs it held when the predicate
            // returns. The count is never reset: after the first notification, done alone decides.
            guard.unlock();
            const bool ok = done(displays.displayRects());
            guard.lock();
            return changes > 0 && ok;
        });
    };

    ASSERT_EQ(runWithDisplay(xvfb->display(),
                             {"xrandr", "--setmonitor", "left", "1920/500x1080/280+0+0", "none"}),
              0);
    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xrandr", "--setmonitor", "right",
                                               "1920/500x1080/280+1920+0", "none"}),
              0);
    ASSERT_TRUE(seen([&](const std::vector<Rect>& r) { return has(r, left) && has(r, right); }));
    // x = 2500 falls within the right monitor's 1920 to 3839, while x = -50 is outside every
    // monitor and goes to the left one.
    EXPECT_EQ(displays.displayFor({2500, 10}), right);
    EXPECT_EQ(displays.displayFor({-50, 500}), left);

    // The primary monitor is the main display and leads the list.
    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xrandr", "--output", "screen", "--primary"}), 0);
    // Three entries: the two added monitors and the screen's own, which now comes first.
    ASSERT_TRUE(
        seen([&](const std::vector<Rect>& r) { return r.size() == 3 && r.front() == screen; }));
    EXPECT_EQ(displays.mainDisplay(), screen);

    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xrandr", "--delmonitor", "right"}), 0);
    ASSERT_TRUE(seen([&](const std::vector<Rect>& r) { return !has(r, right); }));
    EXPECT_TRUE(has(displays.displayRects(), left));
}

TEST(X11Displays, StopsCleanlyWhileWatching) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    // Opens, watches and destroys a source three times against the same server.
    for (int i = 0; i < 3; ++i) {
        auto source = X11DisplaySource::open(xvfb->display().c_str());
        ASSERT_TRUE(source);
        source->watch([] {});
        EXPECT_EQ(source->mainDisplay(), (Rect{0, 0, 1280, 800}));
    }  // each one joins its watcher here
}

TEST(X11Facts, ReadsXTestAndTheRepeatRate) {
    NIVLET_START_XVFB(xvfb, "1280x800x24");
    ASSERT_EQ(runWithDisplay(xvfb->display(), {"xset", "r", "rate", "250", "40"}), 0);
    const auto facts = readX11Facts(xvfb->display().c_str());
    EXPECT_TRUE(facts.canPostInput);
    // Both values are optional and are dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(facts.keyRepeatDelay && facts.keyRepeatInterval);
    // xset takes a delay in milliseconds and a rate per second: 250 ms is 0.25 s, and 40 repeats a
    // second are 1 / 40 = 0.025 s apart.
    EXPECT_DOUBLE_EQ(*facts.keyRepeatDelay, 0.25);
    EXPECT_DOUBLE_EQ(*facts.keyRepeatInterval, 0.025);
    // Only the repeat values are replaced; the double-click interval passed in comes through
    // unchanged.
    const auto timing = facts.applied(InputTiming{.doubleClickInterval = 0.4});
    EXPECT_DOUBLE_EQ(timing.doubleClickInterval, 0.4);
    EXPECT_DOUBLE_EQ(timing.keyRepeatDelay, 0.25);
    EXPECT_DOUBLE_EQ(timing.keyRepeatInterval, 0.025);
}

TEST(X11Facts, NoDisplayMeansNoInput) {
    const auto facts = readX11Facts("unix:65534");
    EXPECT_EQ(facts, X11Facts{});
    // With no facts read, the default repeat delay stays in force.
    EXPECT_DOUBLE_EQ(facts.applied(InputTiming{}).keyRepeatDelay, InputTiming{}.keyRepeatDelay);
    EXPECT_EQ(X11DisplaySource::open("unix:65534"), nullptr);
}

}  // namespace
}  // namespace nivlet
