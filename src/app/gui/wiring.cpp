#include "app/gui/wiring.h"

#include "update/updater_live.h"

namespace nivlet {

Wiring::Wiring(std::shared_ptr<Live> live, Defaults& defaults, MainQueue& main,
               ControllerMakers& makers)
    : live_(std::move(live)) {
    notch_ = makers.notch(live_);
    menuBar_ = makers.menuBar(live_);

    // The homes follow every later placement: the user's choice and each screen change.
    // Live owns the handler and the homes outlive Live's use of it, so it holds them weakly.
    std::weak_ptr<Live> weakLive = live_;
    std::weak_ptr<Home> weakNotch = notch_;
    std::weak_ptr<Home> weakMenuBar = menuBar_;
    live_->onPlacement = [weakLive, weakNotch, weakMenuBar](Live::Placement placement) {
        const auto l = weakLive.lock();
        if (const auto n = weakNotch.lock())
            n->setVisible(placement == Live::Placement::notch);
        if (const auto m = weakMenuBar.lock(); m && l)
            m->setVisible(l->inMenuBar());
    };

    // Shown once now; only after the handler exists, so that no change is missed.
    notch_->setVisible(live_->hasNotch() && live_->placement() == Live::Placement::notch);
    menuBar_->setVisible(live_->inMenuBar());

    guide_ = makers.guide(live_);
    updater_ = makers.updater();
    settings_ = makers.settings(live_, updater_);
    bigPointer_ = makers.bigPointer(live_);

    auto hookup = connectUpdater(live_, updater_, main);
    stateWatch_ = std::move(hookup.state);
    phaseWatch_ = std::move(hookup.phase);

    // Written before the guide opens, so that a crash while it is open does not bring it
    // back at every launch.
    if (!defaults.boolValue(kGuideShownKey).value_or(false)) {
        defaults.set(kGuideShownKey, true);
        guide_->show();
    }

    std::weak_ptr<Guide> weakGuide = guide_;
    makers.answerReopen([weakGuide] {
        if (const auto g = weakGuide.lock())
            g->show();
    });
}

Wiring::~Wiring() {
    // Nothing of Live may call into controllers that are going.
    live_->onPlacement = nullptr;
}

}  // namespace nivlet
