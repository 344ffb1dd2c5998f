#pragma once

#include <functional>
#include <memory>

#include "base/main_queue.h"
#include "base/observable.h"
#include "base/settings_keys.h"
#include "live/live.h"
#include "update/updater.h"

namespace nivlet {

// A home of the application (the notch panel, the tray item): shown or hidden, and fine
// with being asked for the state it is already in.
class Home {
  public:
    virtual ~Home() = default;
    virtual void setVisible(bool visible) = 0;
};

// The setup guide: brought to the front, built first if needed.
class Guide {
  public:
    virtual ~Guide() = default;
    virtual void show() = 0;
};

// Makes the user-facing controllers, each at its step of the wiring. Each maker installs
// its controller's own callbacks into Live. What a maker returns lives until the wiring
// ends, i.e. until the process does.
class ControllerMakers {
  public:
    virtual ~ControllerMakers() = default;
    virtual std::shared_ptr<Home> notch(const std::shared_ptr<Live>& live) = 0;
    virtual std::shared_ptr<Home> menuBar(const std::shared_ptr<Live>& live) = 0;
    virtual std::shared_ptr<Guide> guide(const std::shared_ptr<Live>& live) = 0;
    virtual std::shared_ptr<Updater> updater() = 0;
    // Anything the settings and the big pointer need kept alive.
    virtual std::shared_ptr<void> settings(const std::shared_ptr<Live>& live,
                                           const std::shared_ptr<Updater>& updater) = 0;
    virtual std::shared_ptr<void> bigPointer(const std::shared_ptr<Live>& live) = 0;
    // The platform's re-open requests (a second launch) from now on call |reopen|.
    virtual void answerReopen(std::function<void()> reopen) = 0;
};

// The second half of start-up: the controllers around the one Live, in this order:
//   1 notch, 2 menu bar, 3 Live.onPlacement, 4 both homes shown once, 5 guide, 6 updater,
//   7 settings, 8 big pointer, 9 Live.updateReady follows the updater's state, 10 the
//   updater's busy, 11 each phase queues installIfQuiet, 12 the first launch writes
//   "guideShown" and opens the guide, 13 re-open requests open the guide.
// Everything lives as long as the object, which start-up keeps until the process ends.
// Main thread.
class Wiring {
  public:
    Wiring(std::shared_ptr<Live> live, Defaults& defaults, MainQueue& main,
           ControllerMakers& makers);
    ~Wiring();
    Wiring(const Wiring&) = delete;
    Wiring& operator=(const Wiring&) = delete;

    Home& notch() const { return *notch_; }
    Home& menuBar() const { return *menuBar_; }
    Guide& guide() const { return *guide_; }
    const std::shared_ptr<Updater>& updater() const { return updater_; }

  private:
    std::shared_ptr<Live> live_;
    std::shared_ptr<Home> notch_;
    std::shared_ptr<Home> menuBar_;
    std::shared_ptr<Guide> guide_;
    std::shared_ptr<Updater> updater_;
    std::shared_ptr<void> settings_;
    std::shared_ptr<void> bigPointer_;
    Subscription stateWatch_;
    Subscription phaseWatch_;
};

}  // namespace nivlet
