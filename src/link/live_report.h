#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/main_queue.h"
#include "input/input_report.h"
#include "live/live.h"

namespace nivlet {

// Carries what the receiver's side reports to Live: each report is a task on the main
// queue holding copies, dropped if Live is gone by then. Never waits.
class LiveReport final : public InputReport {
  public:
    // Whether anything shows where the pointer is. Where nothing does (headless), its
    // places are not carried: a moving pointer would wake the main thread 15 times a
    // second for nobody.
    enum class Pointers { shown, unseen };

    LiveReport(MainQueue& main, std::weak_ptr<Live> live, Pointers pointers = Pointers::shown)
        : main_(main), live_(std::move(live)), pointers_(pointers) {}

    // Posts |task| to the main queue with Live, if Live is still there.
    void onMain(std::function<void(Live&)> task);

    void pointer(Point fraction, double aimLeft, double aimUp) override;
    // Carried when it differs from the last rate carried: Live's rate changes through
    // nothing else, and an idle loop would otherwise wake the main thread every second
    // to set 0 again.
    void sampleRate(std::int64_t rate) override;
    void click() override;

  private:
    MainQueue& main_;
    std::weak_ptr<Live> live_;
    Pointers pointers_;
    std::optional<std::int64_t> rateCarried_;
};

}  // namespace nivlet
