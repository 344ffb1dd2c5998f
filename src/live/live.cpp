#include "live/live.h"

#include "base/settings_keys.h"
#include "live/speed_range.h"

namespace nivlet {

namespace {
constexpr double kToastSeconds = 1.8;
constexpr double kTrustPollSeconds = 1.0;

// Only the top inset and the strip left of the notch count; the right strip is not asked.
bool isNotchScreen(const Screen& s) {
    return s.topInset > 0 && s.auxiliaryTopLeft.has_value();
}
}  // namespace

std::shared_ptr<Live> Live::create(LivePlatform& platform, Defaults& defaults, MainQueue& main) {
    std::shared_ptr<Live> live(new Live(platform, defaults, main));
    live->start();
    return live;
}

Live::Live(LivePlatform& platform, Defaults& defaults, MainQueue& main)
    : platform_(platform), defaults_(defaults), main_(main) {
    // The initial loads assign directly: nothing is written back, no callback runs.
    pinned.set(defaults.boolValue(kPinnedKey).value_or(false));
    speed.set(storedSpeed(defaults));
    placement.set(defaults.stringValue(kPlacementKey) == "menuBar" ? Placement::menuBar
                                                                   : Placement::notch);
    hasNotch.set(notchScreen().has_value());
    notchOnMain.set(notchIsOnMain());
    trusted.set(platform.trusted());

    pinned.onAssigned([this](const bool& v) { defaults_.set(kPinnedKey, v); });
    speed.onAssigned([this](const double& v) {
        defaults_.set(kSpeedKey, v);
        if (onSpeed)
            onSpeed(v);
    });
    placement.onAssigned([this](const Placement& v) {
        defaults_.set(kPlacementKey, std::string(v == Placement::menuBar ? "menuBar" : "notch"));
        if (onPlacement)
            onPlacement(effectivePlacement());
    });
    pausedHere.onAssigned([this](const bool& v) {
        if (onPause)
            onPause(v);
    });
}

void Live::start() {
    std::weak_ptr<Live> weak = weak_from_this();
    screenWatch_ = platform_.watchScreens([weak] {
        if (auto live = weak.lock())
            live->screenParametersChanged();
    });
    trustWatch_ = main_.repeat(kTrustPollSeconds, [weak] {
        if (auto live = weak.lock())
            live->pollTrust();
    });
}

bool Live::inMenuBar() const {
    return !hasNotch.get() || placement.get() == Placement::menuBar || !notchOnMain.get();
}

Live::Placement Live::effectivePlacement() const {
    return hasNotch.get() ? placement.get() : Placement::menuBar;
}

void Live::showToast(Toast t) {
    toast.set(t);
    if (clearToast_)
        clearToast_->cancel();
    std::weak_ptr<Live> weak = weak_from_this();
    clearToast_ = main_.postDelayed(kToastSeconds, [weak] {
        if (auto live = weak.lock())
            live->toast.set(std::nullopt);
    });
}

std::optional<Screen> Live::notchScreen() const {
    for (const auto& screen : platform_.screens()) {
        if (isNotchScreen(screen))
            return screen;
    }
    return std::nullopt;
}

bool Live::notchIsOnMain() const {
    // The notch screen is the first that qualifies, so it is the first screen exactly when
    // that one qualifies. Judged on one list: ids need not be set, and two lookups could
    // see different lists.
    const auto screens = platform_.screens();
    return !screens.empty() && isNotchScreen(screens.front());
}

void Live::screenParametersChanged() {
    hasNotch.set(notchScreen().has_value());
    notchOnMain.set(notchIsOnMain());
    if (onPlacement)
        onPlacement(effectivePlacement());
}

void Live::pollTrust() {
    const bool answer = platform_.trusted();
    if (answer != trusted.get())
        trusted.set(answer);
}

}  // namespace nivlet
