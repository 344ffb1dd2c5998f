// Hover tracking on the manual clock, with a recording panel and a pointer the test moves.
#include "ui/notch/notch_controller.h"

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "support/fakes.h"

namespace nivlet {
namespace {

class RecordingPanel final : public PanelWindow {
  public:
    void setFrame(const Rect& f) override { frame_ = f; }
    Rect frame() const override { return frame_; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void acceptInput(std::optional<Rect> a) override {
        area = a;
        ++inputChanges;
    }
    void showView(NotchMetrics m) override { views.push_back(m); }

    Rect frame_;
    bool visible = false;
    std::optional<Rect> area;
    int inputChanges = 0;
    std::vector<NotchMetrics> views;
};

// A pointer the test moves. With activity on it plays the X server's raw events: once armed,
// any change of position or buttons is told at the next turn of the loop (deliver()).
class MovablePointer final : public PointerProbe, public PointerActivity {
  public:
    std::optional<Sample> sample() override {
        ++samples;
        const Sample s = current();
        if (afterLook)
            afterLook();  // what the server sent along with the reply, after it
        return s;
    }
    PointerActivity* activity() override { return withActivity ? this : nullptr; }
    void arm(std::function<void()> w) override {
        wake = std::move(w);
        told = current();
        if (onArm)
            onArm();
    }
    void disarm() override { wake = nullptr; }

    void deliver() {
        if (wake && current() != told) {
            told = current();
            const auto w = wake;
            w();
        }
    }
    Sample current() const { return Sample{position, button}; }
    bool armed() const { return wake != nullptr; }

    Point position{0, 500};
    bool button = false;
    bool withActivity = false;
    int samples = 0;
    std::function<void()> onArm;
    std::function<void()> afterLook;

  private:
    std::function<void()> wake;
    Sample told;
};

const Screen kPlain{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt};
const Screen kNotch{2, {1920, 0, 1512, 982}, 32, Rect{1920, 0, 656, 32}, Rect{2776, 0, 656, 32}};

struct ControllerFixture : ::testing::Test {
    void SetUp() override {
        platform.screenList = {kPlain};
        build();
    }
    void build() {
        live = Live::create(platform, defaults, queue);
        auto p = std::make_unique<RecordingPanel>();
        auto m = std::make_unique<MovablePointer>();
        m->withActivity = withActivity;
        panel = p.get();
        pointer = m.get();
        controller = std::make_unique<NotchController>(
            NotchController::Deps{live, platform, queue, std::move(p), std::move(m),
                                  [this](int id) { return id == kPlain.id ? reserved : 0.0; }});
        watch = live->hovered.subscribe([this](const bool&) { ++hoveredAssignments; });
        hoveredAssignments = 0;
    }
    void moveTo(double x, double y) { pointer->position = {x, y}; }
    // The loop turns: raw events are told, then one hover interval passes.
    void tick() {
        pointer->deliver();
        queue.advance(NotchController::kHoverInterval);
    }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
    RecordingPanel* panel = nullptr;
    MovablePointer* pointer = nullptr;
    std::unique_ptr<NotchController> controller;
    Subscription watch;
    int hoveredAssignments = 0;
    bool withActivity = false;
    double reserved = 0;  // what a bar reserves at the top of the plain screen
};

// Every behaviour holds the same whether the pointer is polled all the time or the
// tracking rests while it is still.
struct NotchControllerTest : ControllerFixture, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        withActivity = GetParam();
        ControllerFixture::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Tracking, NotchControllerTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Resting" : "Polling"; });

TEST_P(NotchControllerTest, BuiltHiddenAtTheTopCentreIgnoringClicks) {
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(controller->shown());
    EXPECT_EQ(panel->frame(), (Rect{550, 0, 820, 320}));
    EXPECT_EQ(panel->area, std::nullopt);
    ASSERT_EQ(panel->views.size(), 1u);
    EXPECT_EQ(panel->views.back(), (NotchMetrics{0, 24}));
}

TEST_P(NotchControllerTest, HoverExpandsAndLeavingByTheMarginCollapses) {
    controller->setVisible(true);
    EXPECT_TRUE(panel->visible);
    tick();
    EXPECT_FALSE(live->hovered.get());
    EXPECT_EQ(panel->area, std::nullopt);

    moveTo(960, 10);  // on the 68 × 24 strip
    tick();
    EXPECT_TRUE(live->hovered.get());
    // The expanded area with its margin, in panel coordinates: 620 × 236 + 10 + 1.
    EXPECT_EQ(panel->area, (Rect{100, -1, 620, 247}));

    moveTo(960, 24 + 212 + 9);  // inside the 10-point margin below the expanded view
    tick();
    EXPECT_TRUE(live->hovered.get());
    moveTo(960, 24 + 212 + 10);
    tick();
    EXPECT_FALSE(live->hovered.get());
    EXPECT_EQ(panel->area, std::nullopt);
}

TEST_P(NotchControllerTest, HangsBelowWhatATopBarReservesAndIsHoveredThere) {
    const struct {
        const char* name;
        double reserved;
        double top;  // where the panel and its strip begin
    } kCases[] = {
        {"no bar", 0, 0},
        {"a 40-point bar", 40, 40},
        {"a bar that cannot be one (most of the screen)", 900, 0},
        {"nonsense below zero", -5, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        reserved = c.reserved;
        build();
        controller->setVisible(true);
        EXPECT_EQ(panel->frame(), (Rect{550, c.top, 820, 320}));
        moveTo(960, c.top + 10);  // on the strip
        tick();
        EXPECT_TRUE(live->hovered.get());
        moveTo(960, 700);
        tick();
        EXPECT_FALSE(live->hovered.get());
    }
    // A bar that appears while the panel shows moves it within a tick.
    reserved = 0;
    build();
    controller->setVisible(true);
    reserved = 30;
    tick();
    EXPECT_EQ(panel->frame(), (Rect{550, 30, 820, 320}));
}

TEST_P(NotchControllerTest, HeldButtonKeepsItOpenUntilReleasedOutside) {
    controller->setVisible(true);
    moveTo(960, 5);
    tick();
    ASSERT_TRUE(live->hovered.get());
    pointer->button = true;
    moveTo(960, 700);
    tick();
    tick();
    EXPECT_TRUE(live->hovered.get());
    pointer->button = false;
    tick();
    EXPECT_FALSE(live->hovered.get());
    // A button held while the pointer comes from elsewhere opens nothing.
    pointer->button = true;
    tick();
    EXPECT_FALSE(live->hovered.get());
}

TEST_P(NotchControllerTest, PinnedIsExpandedWithoutMarginAndStillClickThrough) {
    live->pinned.set(true);
    controller->setVisible(true);
    moveTo(960, 235);  // the last row of the 236-high expanded view
    tick();
    EXPECT_TRUE(live->hovered.get());
    controller->setVisible(false);
    controller->setVisible(true);
    moveTo(960, 236);  // just below it: no margin while not hovered
    tick();
    EXPECT_FALSE(live->hovered.get());
    EXPECT_EQ(panel->area, std::nullopt);
}

TEST_P(NotchControllerTest, IdleTicksAssignNothing) {
    controller->setVisible(true);
    const int inputChanges = panel->inputChanges;
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(hoveredAssignments, 0);
    EXPECT_EQ(panel->inputChanges, inputChanges);
    moveTo(960, 0);
    for (int i = 0; i < 40; ++i) tick();
    EXPECT_EQ(hoveredAssignments, 1);
    EXPECT_EQ(panel->inputChanges, inputChanges + 1);
}

TEST_P(NotchControllerTest, HidingWhileHoveredLetsGo) {
    controller->setVisible(true);
    moveTo(960, 0);
    tick();
    ASSERT_TRUE(live->hovered.get());
    controller->setVisible(false);
    EXPECT_FALSE(live->hovered.get());
    EXPECT_FALSE(panel->visible);
    EXPECT_EQ(panel->area, std::nullopt);
    EXPECT_EQ(queue.scheduledTimers(), 1u);  // only Live's own trust poll is left
    tick();
    EXPECT_FALSE(live->hovered.get());
}

TEST_P(NotchControllerTest, ShowingTwiceKeepsOneTimer) {
    const auto before = queue.scheduledTimers();
    controller->setVisible(true);
    controller->setVisible(true);
    EXPECT_EQ(queue.scheduledTimers(), before + 1);
}

TEST_P(NotchControllerTest, FollowsTheScreenWithinOneTick) {
    controller->setVisible(true);
    const auto views = panel->views.size();
    platform.screenList = {Screen{1, {0, 0, 2560, 1440}, 0, std::nullopt, std::nullopt}};
    tick();
    EXPECT_EQ(panel->frame(), (Rect{870, 0, 820, 320}));
    EXPECT_EQ(panel->views.size(), views + 1);
    tick();
    EXPECT_EQ(panel->views.size(), views + 1);  // nothing moved: nothing rebuilt
}

TEST_P(NotchControllerTest, LivesOnTheNotchScreenWithItsMetrics) {
    platform.screenList = {kPlain, kNotch};
    build();
    EXPECT_EQ(controller->screen().id, 2);
    EXPECT_EQ(controller->metrics(), (NotchMetrics{200, 32}));
    EXPECT_EQ(panel->frame(), (Rect{2266, 0, 820, 320}));
    controller->setVisible(true);
    moveTo(2676, 31);  // the notch's middle, last row of the 32-high strip
    tick();
    EXPECT_TRUE(live->hovered.get());
}

TEST_P(NotchControllerTest, StandInKeepsThePanelWhateverTheNotchHomeSays) {
    controller->setStandIn(true);
    EXPECT_TRUE(panel->visible);
    controller->setVisible(false);  // a placement change without a notch
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(controller->shown());
    controller->setStandIn(false);
    EXPECT_FALSE(panel->visible);
}

struct RestingNotchController : ControllerFixture {
    void SetUp() override {
        withActivity = true;
        ControllerFixture::SetUp();
        idleTimers = queue.scheduledTimers();  // Live's own
    }
    // Ticks until the tracking rests; false when it still ticks after |most| of them.
    bool tickUntilResting(int most = 5) {
        for (int i = 0; i < most && controller->ticking(); ++i) tick();
        return !controller->ticking();
    }
    std::size_t idleTimers = 0;
};

TEST_F(RestingNotchController, TicksStopWhileThePointerIsStillAndStartOnMotion) {
    controller->setVisible(true);
    tick();
    EXPECT_TRUE(controller->ticking());  // one look is not yet "still"
    tick();
    EXPECT_FALSE(controller->ticking());
    EXPECT_TRUE(pointer->armed());
    EXPECT_EQ(queue.scheduledTimers(), idleTimers);
    const int samples = pointer->samples;
    queue.advance(60);
    EXPECT_EQ(pointer->samples, samples);
    EXPECT_TRUE(controller->shown());

    // Motion onto the strip: ticking again from the wake-up, on the 0.05 s grid.
    moveTo(960, 10);
    pointer->deliver();
    EXPECT_TRUE(controller->ticking());
    EXPECT_FALSE(pointer->armed());
    queue.advance(NotchController::kHoverInterval - 0.001);
    EXPECT_FALSE(live->hovered.get());
    queue.advance(0.001);
    EXPECT_TRUE(live->hovered.get());
    EXPECT_EQ(panel->area, (Rect{100, -1, 620, 247}));

    // Resting on the expanded panel keeps it expanded and clickable.
    ASSERT_TRUE(tickUntilResting());
    EXPECT_TRUE(live->hovered.get());
    EXPECT_EQ(panel->area, (Rect{100, -1, 620, 247}));
    moveTo(960, 600);
    tick();
    tick();
    EXPECT_FALSE(live->hovered.get());
    EXPECT_EQ(panel->area, std::nullopt);
}

TEST_F(RestingNotchController, ButtonsWakeItAndAHeldButtonStillKeepsItOpen) {
    controller->setVisible(true);
    moveTo(960, 5);
    tick();
    ASSERT_TRUE(live->hovered.get());
    ASSERT_TRUE(tickUntilResting());
    pointer->button = true;  // pressed where it rests
    pointer->deliver();
    EXPECT_TRUE(controller->ticking());
    moveTo(960, 700);  // dragged off the panel
    ASSERT_TRUE(tickUntilResting());
    EXPECT_TRUE(live->hovered.get());
    pointer->button = false;  // released out there, without moving
    tick();
    EXPECT_FALSE(live->hovered.get());
}

TEST_F(RestingNotchController, ChangesAroundTheArmingKeepItTicking) {
    // Motion after the tick's look but before the raw events were asked for tells nobody;
    // motion told along with the reply to the second look, which still shows the old
    // place, is not lost either.
    const struct {
        const char* name;
        bool afterLook;
    } cases[] = {{"moved before the arming", false}, {"moved just after the second look", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        controller->setVisible(true);
        tick();
        bool once = true;
        auto move = [&] {
            if (!once)
                return;
            once = false;
            moveTo(960, 10);
            if (c.afterLook)
                pointer->deliver();
        };
        if (c.afterLook) {
            pointer->onArm = [&] { pointer->afterLook = move; };
        } else {
            pointer->onArm = move;
        }
        tick();
        EXPECT_TRUE(controller->ticking());
        EXPECT_FALSE(pointer->armed());
        pointer->onArm = nullptr;
        pointer->afterLook = nullptr;
        tick();
        EXPECT_TRUE(live->hovered.get());
        controller->setVisible(false);
    }
}

TEST_F(RestingNotchController, PinningWhileItRestsWakesIt) {
    controller->setVisible(true);
    moveTo(960, 100);  // on the expanded panel, below the collapsed strip
    ASSERT_TRUE(tickUntilResting());
    EXPECT_FALSE(live->hovered.get());
    live->pinned.set(true);
    EXPECT_TRUE(controller->ticking());
    tick();
    EXPECT_TRUE(live->hovered.get());
}

TEST_F(RestingNotchController, HidingWhileRestingLetsGoAndShowingTicksAgain) {
    controller->setVisible(true);
    moveTo(960, 5);
    tick();
    ASSERT_TRUE(tickUntilResting());
    controller->setVisible(false);
    EXPECT_FALSE(pointer->armed());
    EXPECT_FALSE(live->hovered.get());
    EXPECT_EQ(queue.scheduledTimers(), idleTimers);
    moveTo(0, 500);
    pointer->deliver();  // not armed: nothing starts
    EXPECT_EQ(queue.scheduledTimers(), idleTimers);
    controller->setVisible(true);
    EXPECT_TRUE(controller->ticking());
    ASSERT_TRUE(tickUntilResting());
    // Shown again while resting (a screen change): ticking at once, not armed twice.
    controller->setVisible(true);
    EXPECT_TRUE(controller->ticking());
    EXPECT_FALSE(pointer->armed());
    EXPECT_EQ(queue.scheduledTimers(), idleTimers + 1);
}

TEST_F(RestingNotchController, AProbeThatCannotTellPollsAllTheTime) {
    withActivity = false;
    build();
    controller->setVisible(true);
    for (int i = 0; i < 20; ++i) tick();
    EXPECT_TRUE(controller->ticking());
    EXPECT_EQ(pointer->samples, 20);
}

}  // namespace
}  // namespace nivlet
