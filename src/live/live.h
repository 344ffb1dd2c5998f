#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/defaults.h"
#include "base/geometry.h"
#include "base/main_queue.h"
#include "base/observable.h"
#include "live/device_info.h"
#include "live/pointer_look.h"

namespace nivlet {

// One screen as the shell sees it (Qt coordinates); what the notch questions need.
struct Screen {
    int id = 0;  // identity: the same screen keeps its id across lookups
    Rect frame;
    double topInset = 0;                    // safe-area inset at the top
    std::optional<Rect> auxiliaryTopLeft;   // strip left of a notch
    std::optional<Rect> auxiliaryTopRight;  // strip right of a notch
    friend bool operator==(const Screen&, const Screen&) = default;
};

// The platform facts Live reads: screens, their changes, and "may we post input?".
class LivePlatform {
  public:
    virtual ~LivePlatform() = default;
    virtual std::vector<Screen> screens() = 0;
    // Calls |changed| on the main queue after every screen change while the result lives.
    virtual Subscription watchScreens(std::function<void()> changed) = 0;
    // The trust query, without prompting.
    virtual bool trusted() = 0;
};

// The one shared, observable state object. Main thread only.
class Live : public std::enable_shared_from_this<Live> {
  public:
    enum class Phase { waiting, live, paused, idle };
    enum class Toast { connected, lost, centered, paused, resumed };
    enum class Placement { notch, menuBar };

    // Builds Live from the stored preferences, then starts the screen watch and the
    // 1-second trust poll. Both hold Live weakly.
    static std::shared_ptr<Live> create(LivePlatform& platform, Defaults& defaults,
                                        MainQueue& main);

    ChangeSignal willChange;

    Observable<Phase> phase{Phase::waiting, &willChange};
    Observable<std::optional<Toast>> toast{std::nullopt, &willChange};
    Observable<bool> hovered{false, &willChange};
    Observable<Point> pointer{Point{0.5, 0.5}, &willChange};
    Observable<double> aimLeft{0, &willChange};
    Observable<double> aimUp{0, &willChange};
    Observable<std::int64_t> rate{0, &willChange};
    Observable<std::int64_t> clicks{0, &willChange};
    Observable<std::optional<PointerLook>> look{std::nullopt, &willChange};
    Observable<bool> forcePointer{false, &willChange};
    std::function<void()> onFind;
    Observable<std::vector<DeviceInfo>> devices{{}, &willChange};
    Observable<std::optional<DeviceInfo>> active{std::nullopt, &willChange};
    Observable<bool> pinned{false, &willChange};  // persisted "pinned"
    Observable<double> speed{1.0, &willChange};   // persisted "speed"; calls onSpeed
    Observable<Placement> placement{Placement::notch, &willChange};  // persisted; calls onPlacement
    std::function<void(Placement)> onPlacement;
    Observable<bool> hasNotch{false, &willChange};
    Observable<bool> notchOnMain{false, &willChange};
    Observable<bool> pausedHere{false, &willChange};  // calls onPause
    std::function<void(double)> onSpeed;
    std::function<void(bool)> onPause;
    std::function<void(DeviceInfo::Family)> onSelect;
    std::function<void()> onSettings;
    std::function<void()> onGuide;
    Observable<bool> updateReady{false, &willChange};
    Observable<bool> trusted{false, &willChange};

    bool inMenuBar() const;
    Placement effectivePlacement() const;

    // Shows |toast| for 1.8 s; a newer toast restarts the time.
    void showToast(Toast toast);

    // The first screen that has a top inset and a top-left auxiliary area, if any.
    std::optional<Screen> notchScreen() const;

    // Screen change handling: fresh notch facts, then onPlacement (always).
    void screenParametersChanged();

  private:
    Live(LivePlatform& platform, Defaults& defaults, MainQueue& main);
    void start();
    void pollTrust();
    bool notchIsOnMain() const;

    LivePlatform& platform_;
    Defaults& defaults_;
    MainQueue& main_;
    Subscription screenWatch_;
    std::unique_ptr<Cancelable> trustWatch_;
    std::unique_ptr<Cancelable> clearToast_;
};

}  // namespace nivlet
