#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/geometry.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "ui/notch/notch_geometry.h"

namespace nivlet {

// The window the notch controller drives. Frames are in desktop coordinates (y down).
class PanelWindow {
  public:
    virtual ~PanelWindow() = default;
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    // Brings the panel to the front without taking the focus.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Clicks reach the panel only inside |area| (window coordinates, y down); with none
    // they all pass through to what lies below.
    virtual void acceptInput(std::optional<Rect> area) = 0;
    // Builds a fresh view for |metrics|, in place of the one shown.
    virtual void showView(NotchMetrics metrics) = 0;
};

// Wake-ups for hover tracking that rests while the pointer does: nothing it looks at can
// change then without motion or a button going down or up.
class PointerActivity {
  public:
    virtual ~PointerActivity() = default;
    // From now on, calls |wake| (main thread, possibly from within the probe's next sample)
    // after the pointer moves or a button changes, until disarm(). More calls than changes
    // are harmless.
    virtual void arm(std::function<void()> wake) = 0;
    virtual void disarm() = 0;
};

// Where the pointer is (desktop coordinates, whole pixels) and whether a button is held.
class PointerProbe {
  public:
    struct Sample {
        Point position;
        bool anyButton = false;
        friend bool operator==(const Sample&, const Sample&) = default;
    };
    virtual ~PointerProbe() = default;
    virtual std::optional<Sample> sample() = 0;
    // Null when the probe cannot tell of activity: hover tracking then polls all the time.
    virtual PointerActivity* activity() { return nullptr; }
};

// Owns the top-centre panel: where it is, how big the notch is, and whether the pointer is
// on it (Live.hovered). Clicks pass through the panel except while the pointer is on it.
// Main thread only.
class NotchController {
  public:
    static constexpr double kHoverInterval = 0.05;

    struct Deps {
        std::shared_ptr<Live> live;
        LivePlatform& platform;
        MainQueue& main;
        std::unique_ptr<PanelWindow> panel;
        std::unique_ptr<PointerProbe> pointer;
        // Points that the desktop's bars reserve at the top of a screen (by its id): the
        // panel hangs below them, where it can be seen and reached. Empty: none.
        std::function<double(int screenId)> reservedTop = {};
    };
    // Builds the panel for the notch screen (else the primary screen); it is not shown.
    explicit NotchController(Deps deps);
    ~NotchController();
    NotchController(const NotchController&) = delete;
    NotchController& operator=(const NotchController&) = delete;

    // The notch home: shows the panel and starts hover tracking, or hides it.
    void setVisible(bool shown);
    // The panel as the home that stands in for a missing tray, whatever setVisible said.
    void setStandIn(bool shown);
    // Re-finds the screen, recomputes the metrics, moves the panel and rebuilds its view.
    void relayout();
    // One step of hover tracking; the hover timer runs it every 0.05 s while shown. With a
    // probe that tells of activity the timer stops once a tick changed nothing and the
    // pointer has not moved since the tick before, and starts again at the next motion,
    // button change or change of pinned.
    void hoverTick();

    bool shown() const { return shown_; }
    // True while the hover timer runs (shown and not resting).
    bool ticking() const { return hoverTimer_ != nullptr; }
    const Screen& screen() const { return screen_; }
    NotchMetrics metrics() const { return metrics_; }
    PanelWindow& panel() { return *panel_; }

  private:
    void apply();
    void startTicking();
    void rest(const PointerProbe::Sample& last);
    void wake();
    std::optional<Screen> targetScreen(const std::vector<Screen>& screens) const;
    Rect expectedFrame(const std::vector<Screen>& screens, const Rect& screenFrame) const;
    // The part of |screen| the panel hangs in: below what bars reserve at its top.
    Rect placeOf(const Screen& screen) const;

    std::shared_ptr<Live> live_;
    LivePlatform& platform_;
    MainQueue& main_;
    Screen screen_;
    NotchMetrics metrics_;
    std::unique_ptr<PanelWindow> panel_;
    std::unique_ptr<PointerProbe> pointer_;
    PointerActivity* activity_;
    std::function<double(int)> reservedTop_;
    std::unique_ptr<Cancelable> hoverTimer_;
    std::optional<Rect> inputArea_;
    std::optional<PointerProbe::Sample> lastSample_;
    bool notchHome_ = false;
    bool standIn_ = false;
    bool shown_ = false;
    bool resting_ = false;
    bool woken_ = false;
    Subscription pinnedWatch_;
};

}  // namespace nivlet
