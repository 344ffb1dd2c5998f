#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/coalesced_post.h"
#include "base/geometry.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "live/pointer_look.h"
#include "overlay/overlay_art.h"
#include "overlay/shape.h"

namespace nivlet {

class Live;

// Whether an overlay may show up in screen recordings and screen sharing.
enum class Sharing { none, readOnly };

// One borderless, click-through, always-on-top window covering one screen. Destroying it
// takes it off the screen.
class OverlayPanel {
  public:
    virtual ~OverlayPanel() = default;
    // Rebuilds the pointer artwork (the look or the cursor artwork changed).
    virtual void draw(const PointerArt& art) = 0;
    // Positions and opacities of one refresh. Only called when something changed.
    virtual void layout(const OverlayLayout& layout) = 0;
    virtual void setSharing(Sharing sharing) = 0;
    // Above every other window, without taking focus.
    virtual void orderFront() = 0;
};

// The screens and their overlay windows.
class OverlayHost {
  public:
    virtual ~OverlayHost() = default;
    // Screen frames in global coordinates (y down), in the platform's order.
    virtual std::vector<Rect> screens() = 0;
    // Calls |changed| on the main queue after each change of the screen set.
    virtual Subscription watchScreens(std::function<void()> changed) = 0;
    // An overlay for screen |index| of screens(), or null when none can be made (no
    // compositing manager, say): the controller then counts as stopped.
    virtual std::unique_ptr<OverlayPanel> makePanel(std::size_t index, const Rect& frame) = 0;
    // Calls |frame| once per refresh of |first|'s screen until cancelled. |frame| may
    // cancel the callback from inside.
    virtual std::unique_ptr<Cancelable> refresh(OverlayPanel& first,
                                                std::function<void()> frame) = 0;
};

struct PointerState {
    Point location;             // global, y down
    std::uint32_t buttons = 0;  // pressed buttons mask
    friend bool operator==(const PointerState&, const PointerState&) = default;
};

// The system cursor: where it is, what it looks like, and hiding it.
class SystemCursor {
  public:
    virtual ~SystemCursor() = default;
    virtual PointerState pointer() = 0;
    // The current artwork; the same object for the same cursor (see Shape's equality).
    virtual Shape currentShape() = 0;
    // Asked once per process before the first hide: can a background client keep the
    // cursor hidden here?
    virtual bool canHide() = 0;
    virtual void hide() = 0;  // each hide is undone by one show
    virtual void show() = 0;
    // Calls |input| after global mouse, key or scroll input and after another application
    // became active (the moments another client may show the cursor again) while the
    // result lives. May watch nothing.
    virtual Subscription watchInput(std::function<void()> input) = 0;
    // Calls |moved| after the cursor moved, while the result lives, so a faded, still
    // pointer can stop refreshing. An empty result: motion cannot be watched here.
    virtual Subscription watchMotion(std::function<void()> moved) = 0;
};

// The big pointer: watches Live's look, phase and forcePointer, creates one overlay per
// screen while it shows, moves the pointer with the system cursor on every refresh, fades
// it while the cursor rests, plays the find rings, and hides the system cursor for the
// styles that replace it. Main thread only; lives as long as the process.
class BigPointer : public std::enable_shared_from_this<BigPointer> {
  public:
    // Subscribes to |live| (look, phase, forcePointer; applied on |main|), sets its onFind,
    // and watches the screens. Every hook holds the controller weakly. |live|, |main|,
    // |host| and |cursor| outlive it.
    static std::shared_ptr<BigPointer> create(Live& live, MainQueue& main, OverlayHost& host,
                                              SystemCursor& cursor);
    ~BigPointer();
    BigPointer(const BigPointer&) = delete;
    BigPointer& operator=(const BigPointer&) = delete;

    void apply(std::optional<PointerLook> look, bool showing);
    // The phone's find request: the rings play for 1.4 s, even with the look off.
    void find();
    void screensChanged();
    void start();
    void stop();
    // One refresh.
    void frame();

    // Running: refreshing, or resting (faded out with the cursor still, no refresh until
    // the cursor moves or the look changes).
    bool running() const { return link_ != nullptr || resting_; }
    bool resting() const { return resting_; }
    double alpha() const { return alpha_; }
    bool hidesCursor() const { return hidesCursor_; }
    int hides() const { return hides_; }
    std::size_t overlays() const { return overlays_.size(); }

  private:
    BigPointer(Live& live, MainQueue& main, OverlayHost& host, SystemCursor& cursor);
    void watch();
    void applyFromLive();
    void reevaluate();
    void drawAll();
    void setHidesCursor(bool hide);
    void rehideBurst();
    void rehide();
    void rest();
    void wake();
    Sharing sharing() const;
    const PointerLook& effectiveLook() const;

    struct Overlay {
        std::unique_ptr<OverlayPanel> panel;
        Rect frame;
        std::optional<OverlayLayout> last;  // what it shows now
    };

    Live& live_;
    MainQueue& main_;
    OverlayHost& host_;
    SystemCursor& cursor_;
    // Live notifies before it stores a value, so the look is read on a later turn.
    CoalescedPost apply_;
    std::vector<Subscription> watch_;
    std::vector<Overlay> overlays_;
    std::unique_ptr<Cancelable> link_;
    bool resting_ = false;
    Subscription motionWatch_;
    std::optional<PointerLook> look_;
    bool showing_ = false;
    Point mouse_{-1, -1};
    double lastMove_ = 0;
    double lastFrame_ = 0;
    double alpha_ = 0;
    std::optional<double> findStart_;
    Shape shape_ = Shape::arrow();
    double shapeChecked_ = 0;
    bool hidesCursor_ = false;
    std::uint32_t lastButtons_ = 0;
    int hides_ = 0;
    std::optional<bool> canHide_;
    Subscription inputWatch_;
    std::vector<std::unique_ptr<Cancelable>> rehides_;
};

}  // namespace nivlet
