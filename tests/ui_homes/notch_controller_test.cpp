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

class MovablePointer final : public PointerProbe {
  public:
    std::optional<Sample> sample() override { return Sample{position, button}; }
    Point position{0, 500};
    bool button = false;
};

const Screen kPlain{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt};
const Screen kNotch{2, {1920, 0, 1512, 982}, 32, Rect{1920, 0, 656, 32}, Rect{2776, 0, 656, 32}};

struct NotchControllerTest : ::testing::Test {
    void SetUp() override {
        platform.screenList = {kPlain};
        build();
    }
    void build() {
        live = Live::create(platform, defaults, queue);
        auto p = std::make_unique<RecordingPanel>();
        auto m = std::make_unique<MovablePointer>();
        panel = p.get();
        pointer = m.get();
        controller = std::make_unique<NotchController>(
            NotchController::Parts{live, platform, queue, std::move(p), std::move(m)});
        watch = live->hovered.subscribe([this](const bool&) { ++hoveredAssignments; });
        hoveredAssignments = 0;
    }
    void moveTo(double x, double y) { pointer->position = {x, y}; }
    void tick() { queue.advance(NotchController::kHoverInterval); }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
    RecordingPanel* panel = nullptr;
    MovablePointer* pointer = nullptr;
    std::unique_ptr<NotchController> controller;
    Subscription watch;
    int hoveredAssignments = 0;
};

TEST_F(NotchControllerTest, BuiltHiddenAtTheTopCentreIgnoringClicks) {
    EXPECT_FALSE(panel->visible);
    EXPECT_FALSE(controller->shown());
    EXPECT_EQ(panel->frame(), (Rect{550, 0, 820, 320}));
    EXPECT_EQ(panel->area, std::nullopt);
    ASSERT_EQ(panel->views.size(), 1u);
    EXPECT_EQ(panel->views.back(), (NotchMetrics{0, 24}));
}

TEST_F(NotchControllerTest, HoverExpandsAndLeavingByTheMarginCollapses) {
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

TEST_F(NotchControllerTest, HeldButtonKeepsItOpenUntilReleasedOutside) {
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

TEST_F(NotchControllerTest, PinnedIsExpandedWithoutMarginAndStillClickThrough) {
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

TEST_F(NotchControllerTest, IdleTicksAssignNothing) {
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

TEST_F(NotchControllerTest, HidingWhileHoveredLetsGo) {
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

TEST_F(NotchControllerTest, ShowingTwiceKeepsOneTimer) {
    const auto before = queue.scheduledTimers();
    controller->setVisible(true);
    controller->setVisible(true);
    EXPECT_EQ(queue.scheduledTimers(), before + 1);
}

TEST_F(NotchControllerTest, FollowsTheScreenWithinOneTick) {
    controller->setVisible(true);
    const auto views = panel->views.size();
    platform.screenList = {Screen{1, {0, 0, 2560, 1440}, 0, std::nullopt, std::nullopt}};
    tick();
    EXPECT_EQ(panel->frame(), (Rect{870, 0, 820, 320}));
    EXPECT_EQ(panel->views.size(), views + 1);
    tick();
    EXPECT_EQ(panel->views.size(), views + 1);  // nothing moved: nothing rebuilt
}

TEST_F(NotchControllerTest, LivesOnTheNotchScreenWithItsMetrics) {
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

TEST_F(NotchControllerTest, StandInKeepsThePanelWhateverTheNotchHomeSays) {
    controller->setStandIn(true);
    EXPECT_TRUE(panel->visible);
    controller->setVisible(false);  // a placement change without a notch
    EXPECT_TRUE(panel->visible);
    EXPECT_TRUE(controller->shown());
    controller->setStandIn(false);
    EXPECT_FALSE(panel->visible);
}

}  // namespace
}  // namespace nivlet
