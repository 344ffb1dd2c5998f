// The big pointer controller on the manual clock, against fake screens and a fake cursor.
#include "overlay/big_pointer.h"

#include <gtest/gtest.h>

#include "base/defaults.h"
#include "live/live.h"
#include "support/fake_overlay.h"
#include "support/fakes.h"

namespace nivlet {
namespace {

using Style = PointerLook::Style;
// One refresh at sixty a second, used as the step that lets the next refresh run.
constexpr double kFrame = 1.0 / 60;

// A default PointerLook is switched off, so on has to be set for anything to show.
PointerLook lookOf(Style style, bool fade = true) {
    PointerLook look;
    look.on = true;
    look.style = style;
    look.fade = fade;
    return look;
}

class BigPointerTest : public ::testing::Test {
  protected:
    BigPointerTest() {
        live = Live::create(platform, defaults, queue);
        pointer = BigPointer::create(*live, queue, host, cursor);
        // Runs the work that creation queued, so each test begins from a settled state.
        queue.runUntilIdle();
    }

    // Draining the queue after the assignment lets a test check the effect on its next line.
    void setLook(std::optional<PointerLook> look) {
        live->look.set(std::move(look));
        queue.runUntilIdle();
    }
    void setPhase(Live::Phase phase) {
        live->phase.set(phase);
        queue.runUntilIdle();
    }
    // Sets the phase before the look, so with a look that is on the pointer starts at the second
    // step, with its opacity still zero.
    void goLive(std::optional<PointerLook> look) {
        setPhase(Live::Phase::live);
        setLook(std::move(look));
    }
    // Sums over closed panels as well as open ones, so the total never drops when panels are
    // replaced and a difference between two readings counts real redraws.
    int draws() const {
        int n = 0;
        for (const auto& p : host.panels) n += p->draws;
        return n;
    }
    int layouts() const {
        int n = 0;
        for (const auto& p : host.panels) n += p->layouts;
        return n;
    }

    // Order matters here: host is built from queue, and pointer comes last so that it is destroyed
    // before the Live object, host and cursor it works with.
    ManualQueue queue;
    MemoryDefaults defaults;
    FakeLivePlatform platform;
    std::shared_ptr<Live> live;
    FakeOverlayHost host{queue};
    FakeSystemCursor cursor;
    std::shared_ptr<BigPointer> pointer;
};

TEST_F(BigPointerTest, ShowsOnlyWhileLiveOrForcedWithTheLookOn) {
    // The pointer runs when the phase is live or it is forced, and in both cases only with a look
    // that is present and on.
    const struct {
        const char* name;
        Live::Phase phase;
        bool force;
        std::optional<PointerLook> look;
        bool running;
    } kCases[] = {
        {"no look", Live::Phase::live, false, std::nullopt, false},
        {"look off", Live::Phase::live, false, PointerLook{}, false},
        {"look on, live", Live::Phase::live, false, lookOf(Style::arrow), true},
        {"look on, waiting", Live::Phase::waiting, false, lookOf(Style::arrow), false},
        {"look on, paused", Live::Phase::paused, false, lookOf(Style::dot), false},
        {"look on, forced", Live::Phase::idle, true, lookOf(Style::halo), true},
        {"look off, forced", Live::Phase::idle, true, PointerLook{}, false},
    };
    // The same pointer goes through the rows in turn, so they also test stopping after a running
    // row and starting again.
    for (const auto& c : kCases) {
        live->phase.set(c.phase);
        live->forcePointer.set(c.force);
        live->look.set(c.look);
        queue.runUntilIdle();
        queue.advance(0.5);
        EXPECT_EQ(pointer->running(), c.running) << c.name;
        EXPECT_EQ(host.open().size(), c.running ? 1u : 0u) << c.name;
    }
}

TEST_F(BigPointerTest, FindWhileLivePlaysTheRingsThenStops) {
    goLive(PointerLook{});  // look off
    ASSERT_FALSE(pointer->running());
    live->onFind();
    ASSERT_TRUE(pointer->running());
    ASSERT_EQ(host.open().size(), 1u);
    const auto panel = host.open().front();

    queue.advance(0.7);  // half-way
    EXPECT_GT(panel->layout.rings[0].opacity, 0);
    EXPECT_GT(panel->layout.rings[1].opacity, 0);
    // The look is off, so a find request brings up the rings without the pointer itself.
    EXPECT_EQ(panel->layout.pointerOpacity, 0);  // rings only
    EXPECT_EQ(panel->layout.rings[0].circle.centre, (Point{100, 100}));

    // Steps to 0.7 + 0.68 = 1.38 s, just inside the 1.4 s the rings last; the next step reaches
    // 1.42 s, just beyond.
    queue.advance(0.68);  // 1.38 s
    EXPECT_TRUE(pointer->running());
    queue.advance(0.04);  // past 1.4 s
    EXPECT_FALSE(pointer->running());
    EXPECT_FALSE(panel->open);
    EXPECT_EQ(queue.scheduledTimers(), 1u);  // only Live's trust poll is left
}

TEST_F(BigPointerTest, FindWithTheLookOnKeepsRunningAfterTheRings) {
    goLive(lookOf(Style::arrow));
    live->onFind();
    queue.advance(2);
    EXPECT_TRUE(pointer->running());
    // An empty ring layout shows that the rings have finished, while the look alone keeps the
    // pointer running.
    EXPECT_EQ(host.open().front()->layout.rings[0], RingLayout{});
}

TEST_F(BigPointerTest, FindWhileNotShowingDoesNothing) {
    setLook(lookOf(Style::arrow));  // phase waiting
    live->onFind();
    queue.advance(0.5);
    EXPECT_FALSE(pointer->running());
    // Looks at the panels ever made, not just the open ones, so a panel opened briefly would be
    // noticed too.
    EXPECT_TRUE(host.panels.empty());
    // Nor does it linger: going live later shows the pointer without rings.
    setPhase(Live::Phase::live);
    queue.advance(0.5);
    EXPECT_EQ(host.open().front()->layout.rings[0], RingLayout{});
}

TEST_F(BigPointerTest, FadesAfterThreeStillSecondsAndReturnsOnMotion) {
    goLive(lookOf(Style::arrow));
    EXPECT_EQ(pointer->alpha(), 0);
    queue.advance(0.1);
    // Half of the 0.2 s fade-in has passed. The wide tolerance is there because opacity changes
    // only at refreshes, which need not fall exactly on 0.1 s.
    EXPECT_NEAR(pointer->alpha(), 0.5, 0.05);
    queue.advance(0.11);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);  // in within 0.2 s

    queue.advance(2.78);  // 2.99 s still
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);
    // Fading starts at 3.0 s and takes 0.4 s, so at 3.2 s half is left. The next step ends at 3.41
    // s, just after the fade is complete.
    queue.advance(0.21);  // 3.2 s: half-way out
    EXPECT_NEAR(pointer->alpha(), 0.5, 0.05);
    queue.advance(0.21);  // out in 0.4 s
    EXPECT_NEAR(pointer->alpha(), 0, 1e-9);

    cursor.moveTo({100.4, 100});  // not a move
    queue.advance(0.25);
    EXPECT_EQ(pointer->alpha(), 0);
    // Measured from the resting place at (100, 100), not from the previous step, which was only
    // 0.2 away in x. That way a slow drift adds up to a move.
    cursor.moveTo({100.6, 100.4});  // 0.6 in all: a move
    queue.advance(0.21);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);
}

TEST_F(BigPointerTest, NeverFadesWithFadeOffNorWhileTheRingsPlay) {
    goLive(lookOf(Style::dot, false));
    queue.advance(10);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);

    setLook(lookOf(Style::dot, true));  // a look change counts as movement
    queue.advance(2.9);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);
    // A find asked for just before the rest ends also keeps the pointer up while it plays.
    live->onFind();
    // Reaches 4.2 s after the look change, when an ordinary fade would have ended at 3.4 s. The
    // rings, started at 2.9 s, play until 4.3 s and hold the opacity at 1.
    queue.advance(1.3);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);
}

TEST_F(BigPointerTest, ALongStallMovesAlphaByAtMostHalf) {
    host.interval = 2;
    goLive(lookOf(Style::arrow));
    ASSERT_EQ(pointer->alpha(), 0);
    queue.advance(2);
    // The two seconds between refreshes count as only 0.1 s of animation. That is half of the 0.2
    // s fade-in, and later a quarter of the 0.4 s fade-out, which takes 1 down to 0.75.
    EXPECT_DOUBLE_EQ(pointer->alpha(), 0.5);
    cursor.state.location.x += 10;
    queue.advance(2);
    EXPECT_DOUBLE_EQ(pointer->alpha(), 1);
    queue.advance(2);  // still for 2 s: not yet
    EXPECT_DOUBLE_EQ(pointer->alpha(), 1);
    queue.advance(2);  // still for 4 s: fading out, one clamped step
    EXPECT_DOUBLE_EQ(pointer->alpha(), 0.75);
}

TEST_F(BigPointerTest, TheSameLookTwiceRedrawsNothing) {
    goLive(lookOf(Style::arrow));
    queue.advance(1);
    const int drawn = draws();
    ASSERT_GT(drawn, 0);
    setLook(lookOf(Style::arrow));
    // Calls apply directly as well, so the repeated look is ignored there and not only when it
    // arrives through Live.
    pointer->apply(lookOf(Style::arrow), true);
    queue.advance(1);
    EXPECT_EQ(draws(), drawn);

    PointerLook red = lookOf(Style::arrow);
    red.color = "FF0000";
    red.share = true;
    setLook(red);
    // Colour and sharing change together yet cost a single redraw.
    EXPECT_EQ(draws(), drawn + 1);
    EXPECT_EQ(host.open().front()->art.ringColor, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(host.open().front()->sharing, Sharing::readOnly);
}

TEST_F(BigPointerTest, AStillFadedPointerRepaintsNothing) {
    goLive(lookOf(Style::spot));
    queue.advance(4);  // faded out
    ASSERT_EQ(pointer->alpha(), 0);
    const int laidOut = layouts();
    queue.advance(5);
    EXPECT_EQ(layouts(), laidOut);
    cursor.moveTo({300, 200});
    // The clock has not advanced since the move, so the new layout comes from the motion notice
    // itself and not from a refresh.
    EXPECT_EQ(layouts(), laidOut + 1);
    EXPECT_EQ(host.open().front()->layout.hole->centre, (Point{300, 200}));
}

TEST_F(BigPointerTest, AFadedStillPointerRestsUntilSomethingHappens) {
    goLive(lookOf(Style::arrow));
    // Taken while the refresh timer is running, to show that resting removes exactly that one
    // timer. Resting is not stopping: the panel stays open and the cursor stays hidden.
    const std::size_t refreshing = queue.scheduledTimers();
    queue.advance(3.5);  // faded out
    ASSERT_EQ(pointer->alpha(), 0);
    EXPECT_TRUE(pointer->resting());
    EXPECT_TRUE(pointer->running());
    EXPECT_EQ(queue.scheduledTimers(), refreshing - 1);  // no refresh while resting
    EXPECT_TRUE(pointer->hidesCursor());                 // the arrow style still hides it
    EXPECT_EQ(host.open().size(), 1u);

    // The rows depend on their order: the third sets the dot style that the second has just set,
    // which is what makes it the same look.
    const struct {
        const char* name;
        std::function<void()> poke;
        bool wakes;
    } kPokes[] = {
        {"a move",
         [&] {
             cursor.moveTo({cursor.state.location.x + 40, 100});
         },
         true},
        {"a new look", [&] { setLook(lookOf(Style::dot)); }, true},
        {"the same look", [&] { setLook(lookOf(Style::dot)); }, false},
        {"a find request", [&] { live->onFind(); }, true},
    };
    for (const auto& p : kPokes) {
        // Long enough for the pointer woken by the previous row to come back, wait three seconds,
        // fade out and rest again.
        queue.advance(5);
        ASSERT_TRUE(pointer->resting()) << p.name;
        p.poke();
        EXPECT_EQ(!pointer->resting(), p.wakes) << p.name;
        // An ignored look leaves the pointer faded, so there is no return to check.
        if (!p.wakes)
            continue;
        queue.advance(0.21);  // back within 0.2 s, no jump from the long rest
        EXPECT_NEAR(pointer->alpha(), 1, 1e-9) << p.name;
    }
}

TEST_F(BigPointerTest, WithoutAMotionWatchItNeverRests) {
    cursor.motionWatchable = false;
    goLive(lookOf(Style::arrow));
    queue.advance(5);
    EXPECT_EQ(pointer->alpha(), 0);
    EXPECT_FALSE(pointer->resting());
    // Changes the position without any notice. Only a refresh that is still running can find it,
    // which is why the pointer must not rest when motion cannot be watched.
    cursor.state.location = {500, 500};
    queue.advance(0.21);
    EXPECT_NEAR(pointer->alpha(), 1, 1e-9);
}

TEST_F(BigPointerTest, ArrowAndDotHideTheCursorHaloAndSpotShowItAsOftenAsHidden) {
    goLive(lookOf(Style::arrow));
    EXPECT_TRUE(pointer->hidesCursor());
    EXPECT_EQ(cursor.hiddenCount(), 1);
    EXPECT_TRUE(cursor.watchingInput());

    // Button changes and other input re-hide at once, after 0.05 s and after 0.3 s.
    cursor.state.buttons = 1;
    queue.advance(kFrame);
    EXPECT_EQ(cursor.hiddenCount(), 2);
    queue.advance(0.05);
    EXPECT_EQ(cursor.hiddenCount(), 3);
    queue.advance(0.3);
    EXPECT_EQ(cursor.hiddenCount(), 4);
    cursor.input();
    queue.advance(0.5);
    // One input notice adds the same three hides, 4 + 3 = 7.
    EXPECT_EQ(cursor.hiddenCount(), 7);
    EXPECT_EQ(pointer->hides(), 7);

    setLook(lookOf(Style::halo));
    queue.advance(kFrame);
    EXPECT_FALSE(pointer->hidesCursor());
    // Hides are counted by the cursor, so seven of them need seven shows before it is visible
    // again.
    EXPECT_EQ(cursor.showCalls, 7);
    EXPECT_EQ(cursor.hiddenCount(), 0);
    EXPECT_FALSE(cursor.watchingInput());
    EXPECT_TRUE(pointer->running());

    setLook(lookOf(Style::dot));
    queue.advance(kFrame);
    EXPECT_EQ(cursor.hiddenCount(), 1);
    setLook(lookOf(Style::spot));
    queue.advance(kFrame);
    EXPECT_EQ(cursor.hiddenCount(), 0);
}

TEST_F(BigPointerTest, StoppingOrEndingShowsTheCursorAndCancelsPendingRehides) {
    goLive(lookOf(Style::arrow));
    cursor.state.buttons = 4;
    queue.advance(kFrame);
    // Two delayed hides are still pending at this point. If they survived the stop, they would
    // hide the cursor with no pointer left to show it.
    ASSERT_EQ(cursor.hiddenCount(), 2);
    setPhase(Live::Phase::paused);  // remote paused: stopped at once
    EXPECT_FALSE(pointer->running());
    EXPECT_EQ(cursor.hiddenCount(), 0);
    queue.advance(1);
    EXPECT_EQ(cursor.hiddenCount(), 0);

    setPhase(Live::Phase::live);
    queue.advance(kFrame);
    ASSERT_EQ(cursor.hiddenCount(), 1);
    // Giving up the last owner must undo the hide as well, even though the phase is still live.
    pointer.reset();
    EXPECT_EQ(cursor.hiddenCount(), 0);
    // Live's hooks hold it weakly: nothing happens once it is gone.
    live->onFind();
    setLook(lookOf(Style::dot));
    host.fire();
    queue.advance(1);
    EXPECT_EQ(cursor.hiddenCount(), 0);
}

TEST_F(BigPointerTest, WithoutHidingTheCursorStaysVisibleAndThePointerStillDraws) {
    cursor.hideable = false;
    goLive(lookOf(Style::arrow));
    queue.advance(1);
    setLook(lookOf(Style::halo));
    setLook(lookOf(Style::dot));
    queue.advance(1);
    EXPECT_EQ(cursor.hideCalls, 0);
    // Whether the cursor can be hidden is asked once, and the answer is kept across the style
    // changes.
    EXPECT_EQ(cursor.canHideQueries, 1);
    EXPECT_FALSE(pointer->hidesCursor());
    EXPECT_NEAR(host.open().front()->layout.pointerOpacity, 1, 1e-9);
}

TEST_F(BigPointerTest, AScreenChangeWhileRunningRecreatesEveryPanel) {
    host.screenList = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    goLive(lookOf(Style::spot));
    ASSERT_EQ(host.open().size(), 2u);
    const auto before = host.panels;

    const std::vector<std::vector<Rect>> kChanges = {
        {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 800, 600}},  // added
        {{0, 0, 1920, 1080}},                                              // removed
    };
    for (const auto& screens : kChanges) {
        // Saved before the change fires, because open() afterwards lists only the replacements.
        const auto old = host.open();
        host.screenList = screens;
        host.fire();
        for (const auto& p : old) EXPECT_FALSE(p->open);
        const auto now = host.open();
        ASSERT_EQ(now.size(), screens.size());
        for (std::size_t i = 0; i < screens.size(); ++i) {
            EXPECT_EQ(now[i]->frame, screens[i]);
            // Each replacement is drawn and brought to the front once; rebuilding must not repeat
            // either.
            EXPECT_EQ(now[i]->draws, 1);
            EXPECT_EQ(now[i]->fronts, 1);
        }
        EXPECT_TRUE(pointer->running());
    }
    // One refresh source for the start and one for each of the two screen changes.
    EXPECT_EQ(host.refreshes, 3);

    // While stopped a screen change builds nothing.
    setPhase(Live::Phase::idle);
    host.fire();
    EXPECT_TRUE(host.open().empty());
}

TEST_F(BigPointerTest, NoPanelMeansStoppedAndTheNextLookTriesAgain) {
    host.canMake = false;  // no compositing manager, say
    goLive(lookOf(Style::arrow));
    EXPECT_FALSE(pointer->running());
    // With no panel, neither the refresh nor the hiding of the cursor may begin, or the cursor
    // would vanish with nothing drawn in its place.
    EXPECT_EQ(host.refreshes, 0);
    EXPECT_EQ(cursor.hideCalls, 0);

    host.canMake = true;
    host.screenList.clear();
    // Each attempt uses another style, so it is a real look change and not a repeat. This one
    // fails for want of a screen, although panels can be made again.
    setLook(lookOf(Style::dot));
    EXPECT_FALSE(pointer->running());

    host.screenList = {{0, 0, 800, 600}};
    setLook(lookOf(Style::halo));
    EXPECT_TRUE(pointer->running());
}

TEST_F(BigPointerTest, TheCursorShapeIsCheckedAtMostTenTimesASecondInArrowStyle) {
    goLive(lookOf(Style::arrow));
    const int start = cursor.shapeChecks;
    queue.advance(1);
    EXPECT_LE(cursor.shapeChecks - start, 10);
    // The lower bound allows for checks that wait for the next refresh after their tenth of a
    // second and so come slightly less often than ten times.
    EXPECT_GE(cursor.shapeChecks - start, 8);
    const int drawn = draws();
    EXPECT_TRUE(host.open().front()->art.image == std::nullopt);

    // A new cursor image redraws once; the same object again redraws nothing.
    auto hand = std::make_shared<Bitmap>(Bitmap{2, 2, {1, 2, 3, 4}});
    cursor.shape = Shape{hand, {5, 0}, {24, 24}};
    // Twice the checking interval, so at least one check sees the new shape.
    queue.advance(0.2);
    EXPECT_EQ(draws(), drawn + 1);
    ASSERT_TRUE(host.open().front()->art.image);
    EXPECT_EQ(host.open().front()->art.image->bitmap, hand);
    queue.advance(1);
    EXPECT_EQ(draws(), drawn + 1);
    // Equal pixels in another object are another image.
    cursor.shape = Shape{std::make_shared<Bitmap>(*hand), {5, 0}, {24, 24}};
    queue.advance(0.2);
    EXPECT_EQ(draws(), drawn + 2);

    // Other styles do not look at the cursor's shape.
    setLook(lookOf(Style::dot));
    // Read after the switch to the dot style, so that checks made under the arrow style do not
    // count.
    const int checks = cursor.shapeChecks;
    queue.advance(1);
    EXPECT_EQ(cursor.shapeChecks, checks);
}

}  // namespace
}  // namespace nivlet
