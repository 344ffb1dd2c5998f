/*
 * Hands reports to Live as main-queue tasks, each posted through onMain, which holds Live only
 * weakly.
 */
#include "link/live_report.h"

#include "base/weak_call.h"

namespace nivlet {

void LiveReport::onMain(std::function<void(Live&)> task) {
    main_.post(weakCall(live_, std::move(task)));
}

void LiveReport::pointer(Point fraction, double aimLeft, double aimUp) {
    if (pointers_ == Pointers::unseen)
        return;
    onMain([fraction, aimLeft, aimUp](Live& live) {
        live.pointer.set(fraction);
        live.aimLeft.set(aimLeft);
        live.aimUp.set(aimUp);
    });
}

void LiveReport::sampleRate(std::int64_t rate) {
    // Nothing carried yet compares unequal, so even a first rate of 0 is posted.
    if (rateCarried_ == rate)
        return;
    rateCarried_ = rate;
    onMain([rate](Live& live) { live.rate.set(rate); });
}

void LiveReport::click() {
    // The count is read when the task runs, so queued clicks add up.
    onMain([](Live& live) { live.clicks.set(live.clicks.get() + 1); });
}

}  // namespace nivlet
