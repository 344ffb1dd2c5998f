#include "ui/notch/notch_controller.h"

#include <algorithm>

namespace nivlet {

namespace {
const Screen* byId(const std::vector<Screen>& screens, int id) {
    auto it =
        std::find_if(screens.begin(), screens.end(), [id](const Screen& s) { return s.id == id; });
    return it == screens.end() ? nullptr : &*it;
}
}  // namespace

NotchController::NotchController(Deps deps)
    : live_(std::move(deps.live)),
      platform_(deps.platform),
      main_(deps.main),
      panel_(std::move(deps.panel)),
      pointer_(std::move(deps.pointer)),
      activity_(pointer_->activity()),
      reservedTop_(std::move(deps.reservedTop)) {
    const auto screens = platform_.screens();
    if (auto home = targetScreen(screens))
        screen_ = *home;
    metrics_ = metricsOf(screen_);
    panel_->setFrame(expectedFrame(screens, placeOf(screen_)));
    panel_->acceptInput(std::nullopt);
    panel_->showView(metrics_);
    // Pinning changes the hot area under a pointer that may be resting.
    pinnedWatch_ = live_->pinned.subscribe([this](const bool&) { wake(); });
}

NotchController::~NotchController() {
    pinnedWatch_.reset();
    if (activity_)
        activity_->disarm();
}

std::optional<Screen> NotchController::targetScreen(const std::vector<Screen>& screens) const {
    return homeScreen(screens, live_->notchScreen());
}

Rect NotchController::expectedFrame(const std::vector<Screen>& screens,
                                    const Rect& screenFrame) const {
    const YFlip flip(screens.empty() ? screenFrame : screens.front().frame);
    return flip(panelFrameUp(flip(screenFrame)));
}

Rect NotchController::placeOf(const Screen& screen) const {
    // A bar taller than half the screen is not a bar: ignore what cannot be right.
    double top = reservedTop_ ? reservedTop_(screen.id) : 0;
    if (!(top > 0) || top > screen.frame.height / 2)
        top = 0;
    return {screen.frame.x, screen.frame.y + top, screen.frame.width, screen.frame.height - top};
}

void NotchController::setVisible(bool shown) {
    notchHome_ = shown;
    apply();
}

void NotchController::setStandIn(bool shown) {
    standIn_ = shown;
    apply();
}

void NotchController::apply() {
    hoverTimer_.reset();
    if (resting_) {
        activity_->disarm();
        resting_ = false;
    }
    shown_ = notchHome_ || standIn_;
    if (shown_) {
        relayout();
        panel_->show();
        startTicking();
    } else {
        panel_->hide();
        panel_->acceptInput(std::nullopt);
        inputArea_.reset();
        live_->hovered.set(false);
    }
}

void NotchController::startTicking() {
    // The controller owns the timer: once it is gone the timer is too.
    hoverTimer_ = main_.repeat(kHoverInterval, [this] { hoverTick(); });
}

// The tick that called this changed nothing, with the pointer where it was a tick before:
// every later tick would do the same until the pointer moves or a button changes.
void NotchController::rest(const PointerProbe::Sample& last) {
    woken_ = false;
    activity_->arm([this] { wake(); });
    // Motion between that tick's look and the arming told nobody: look once more. Events
    // read along with this look's reply may wake us from within it.
    const bool moved = pointer_->sample() != last;
    if (moved || woken_) {
        activity_->disarm();
        return;
    }
    hoverTimer_.reset();
    resting_ = true;
}

void NotchController::wake() {
    woken_ = true;
    if (!resting_)
        return;
    resting_ = false;
    activity_->disarm();
    startTicking();
}

void NotchController::relayout() {
    const auto screens = platform_.screens();
    // Without a notch screen the panel goes to the primary screen: it is shown there only
    // as the stand-in for a missing tray.
    auto home = targetScreen(screens);
    if (!home)
        return;
    screen_ = *home;
    metrics_ = metricsOf(screen_);
    panel_->setFrame(expectedFrame(screens, placeOf(screen_)));
    panel_->showView(metrics_);
    if (inputArea_) {
        // The view is new; the pointer's next tick decides again.
        panel_->acceptInput(std::nullopt);
        inputArea_.reset();
    }
}

void NotchController::hoverTick() {
    auto screens = platform_.screens();
    if (screens.empty())
        return;
    const Screen* current = byId(screens, screen_.id);
    const auto home = targetScreen(screens);
    const Rect frame = panel_->frame();
    bool stale = current == nullptr || (home && home->id != screen_.id);
    if (!stale) {
        const Rect expected = expectedFrame(screens, placeOf(*current));
        stale = frame.midX() != expected.midX() || frame.minY() != expected.minY();
    }
    if (stale)
        relayout();
    bool changed = stale;

    const YFlip flip(screens.front().frame);
    const Rect screenUp = flip(placeOf(screen_));
    const bool hovered = live_->hovered.get();
    const bool pinned = live_->pinned.get();
    const auto sample = pointer_->sample();
    bool inside = sample && hotRectUp(screenUp, metrics_, hovered, pinned)
                                .contains(flip(pixelCentre(sample->position)));
    // A drag that leaves the panel with a button held keeps it open.
    if (!inside && hovered && sample && sample->anyButton)
        inside = true;
    if (inside != hovered) {
        live_->hovered.set(inside);
        changed = true;
    }

    std::optional<Rect> area;
    if (inside) {
        const Rect hot = flip(hotRectUp(screenUp, metrics_, inside, pinned));
        const Rect panelFrame = panel_->frame();
        area = Rect{hot.x - panelFrame.x, hot.y - panelFrame.y, hot.width, hot.height};
    }
    if (area != inputArea_) {
        panel_->acceptInput(area);
        inputArea_ = area;
        changed = true;
    }

    const bool still = sample && sample == lastSample_;
    lastSample_ = sample;
    if (activity_ && ticking() && !changed && still)
        rest(*sample);
}

}  // namespace nivlet
