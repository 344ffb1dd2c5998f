/*
 * Stands in for the overlay's screens, panels and system cursor, so a test can set their state,
 * trigger changes and read back what was asked of them. Each panel writes into a record that the
 * host also holds, so the record can still be read after the panel is destroyed. Callbacks are
 * kept only weakly here: one lives as long as the Subscription returned for it holds the slot, and
 * triggering a change after that does nothing.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/manual_queue.h"
#include "overlay/big_pointer.h"

namespace nivlet {

// What one fake overlay panel was asked to do.
struct PanelRecord {
    std::size_t index = 0;
    Rect frame;
    int draws = 0;
    int layouts = 0;
    int fronts = 0;
    bool open = true;
    Sharing sharing = Sharing::none;
    PointerArt art;
    OverlayLayout layout;
};

// Screens as a test sets them; panels that record into shared records; the refresh is a
// 60 Hz repeat on the manual queue.
class FakeOverlayHost final : public OverlayHost {
  public:
    explicit FakeOverlayHost(ManualQueue& queue) : queue_(queue) {}

    std::vector<Rect> screens() override { return screenList; }
    Subscription watchScreens(std::function<void()> changed) override {
        auto slot = std::make_shared<std::function<void()>>(std::move(changed));
        // One slot only: a second watch replaces the first, which fire() then no longer reaches
        // even if its Subscription is still held.
        watcher = slot;
        return Subscription(slot);
    }
    std::unique_ptr<OverlayPanel> makePanel(std::size_t index, const Rect& frame) override {
        // A refused panel leaves no record, so panels lists only those that were really made.
        if (!canMake)
            return nullptr;
        auto record = std::make_shared<PanelRecord>();
        record->index = index;
        record->frame = frame;
        panels.push_back(record);
        return std::make_unique<Panel>(record);
    }
    std::unique_ptr<Cancelable> refresh(OverlayPanel&, std::function<void()> frame) override {
        // Counts how often a refresh was started, not how many frames ran; the panel it is for
        // plays no part.
        ++refreshes;
        return queue_.repeat(interval, std::move(frame));
    }
    // A screen change as the platform reports it.
    void fire() {
        // The locked pointer keeps the callback alive through the call, even if the callback drops
        // its own Subscription.
        if (auto w = watcher.lock())
            (*w)();
    }
    // The panels on screen now.
    std::vector<std::shared_ptr<PanelRecord>> open() const {
        std::vector<std::shared_ptr<PanelRecord>> out;
        for (const auto& p : panels)
            if (p->open)
                out.push_back(p);
        return out;
    }

    std::vector<Rect> screenList{Rect{0, 0, 1920, 1080}};
    bool canMake = true;
    double interval = 1.0 / 60;
    int refreshes = 0;
    std::vector<std::shared_ptr<PanelRecord>> panels;
    std::weak_ptr<std::function<void()>> watcher;

  private:
    class Panel final : public OverlayPanel {
      public:
        explicit Panel(std::shared_ptr<PanelRecord> r) : r_(std::move(r)) {}
        // Destruction is what closes a panel: its record stays in the host's list, but open()
        // skips it from now on.
        ~Panel() override { r_->open = false; }
        void draw(const PointerArt& art) override {
            ++r_->draws;
            r_->art = art;
        }
        void layout(const OverlayLayout& layout) override {
            ++r_->layouts;
            r_->layout = layout;
        }
        void setSharing(Sharing sharing) override { r_->sharing = sharing; }
        void orderFront() override { ++r_->fronts; }

      private:
        std::shared_ptr<PanelRecord> r_;
    };
    // Held by reference, so the queue must outlive the host.
    ManualQueue& queue_;
};

// A system cursor a test moves, clicks, reshapes; it counts hides and shows.
class FakeSystemCursor final : public SystemCursor {
  public:
    PointerState pointer() override { return state; }
    Shape currentShape() override {
        ++shapeChecks;
        return shape;
    }
    bool canHide() override {
        ++canHideQueries;
        return hideable;
    }
    void hide() override { ++hideCalls; }
    void show() override { ++showCalls; }
    Subscription watchInput(std::function<void()> input) override {
        auto slot = std::make_shared<std::function<void()>>(std::move(input));
        inputWatcher = slot;
        return Subscription(slot);
    }
    Subscription watchMotion(std::function<void()> moved) override {
        // Refusing hands back an empty Subscription and stores no slot, so the caller has to
        // manage without motion callbacks.
        if (!motionWatchable)
            return {};
        auto slot = std::make_shared<std::function<void()>>(std::move(moved));
        motionWatcher = slot;
        return Subscription(slot);
    }
    // Moves the cursor and tells whoever watches.
    void moveTo(Point p) {
        // The position is set before the callback runs, so a watcher that calls pointer() from it
        // sees the new place; without a watcher the move still shows there.
        state.location = p;
        if (auto w = motionWatcher.lock())
            (*w)();
    }
    bool watchingMotion() const { return !motionWatcher.expired(); }
    void input() {
        if (auto w = inputWatcher.lock())
            (*w)();
    }
    bool watchingInput() const { return !inputWatcher.expired(); }
    // Hides not yet balanced by shows: two hides and one show give 1, and a surplus of shows goes
    // negative.
    int hiddenCount() const { return hideCalls - showCalls; }

    PointerState state{{100, 100}, 0};
    Shape shape = Shape::arrow();
    bool hideable = true;
    int hideCalls = 0;
    int showCalls = 0;
    int shapeChecks = 0;
    int canHideQueries = 0;
    bool motionWatchable = true;
    std::weak_ptr<std::function<void()>> inputWatcher;
    std::weak_ptr<std::function<void()>> motionWatcher;
};

}  // namespace nivlet
