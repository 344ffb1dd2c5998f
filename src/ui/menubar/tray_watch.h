#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "base/main_queue.h"

class QDBusServiceWatcher;

namespace nivlet {

class TrayDesktop;

// Whether a tray can show our item, as Qt's tray icon finds it: a StatusNotifierItem
// host, or an XEmbed tray when Qt chose that. Asking Qt is dear where it looks for a
// StatusNotifierWatcher (every question opens a bus connection), so it is asked again
// only when a cheap sign changes: the owner of the XEmbed tray selection, read once a
// second (where there is a |desktop| to ask), or the owner of the watcher's name, which the bus
// announces. Main thread.
class TrayWatch final : public QObject {
    Q_OBJECT
  public:
    static constexpr double kPollInterval = 1.0;

    // |changed| runs with the new answer whenever it changes. |desktop|, if any, outlives
    // the watch.
    TrayWatch(MainQueue& main, std::function<void(bool)> changed, TrayDesktop* desktop = nullptr);
    ~TrayWatch() override;

    bool available() const { return available_; }
    // Asks Qt again now.
    void recheck();

  private:
    void poll();

    std::function<void(bool)> changed_;
    bool available_ = false;
    TrayDesktop* desktop_;
    unsigned long owner_ = 0;
    bool askAgain_ = false;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<Cancelable> poll_;
};

}  // namespace nivlet
