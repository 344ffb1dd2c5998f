#pragma once

#include <memory>

#include "base/main_queue.h"
#include "base/observable.h"
#include "live/live.h"
#include "update/updater.h"

namespace nivlet {

// Start-up's ties between the updater and Live, kept for the life of the process:
// Live.updateReady follows whether the state carries a release, the updater is busy
// while a remote is live or paused, and every phase change queues installIfQuiet()
// (on a later turn, after the new phase is stored).
struct UpdaterHookup {
    Subscription state;
    Subscription phase;
};

UpdaterHookup connectUpdater(const std::shared_ptr<Live>& live,
                             const std::shared_ptr<Updater>& updater, MainQueue& main);

}  // namespace nivlet
