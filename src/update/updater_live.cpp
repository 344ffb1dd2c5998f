/*
 * Ties the two objects together through callbacks that hold weak pointers, so the callbacks keep
 * neither object alive and do nothing once their target is gone.
 */
#include "update/updater_live.h"

namespace nivlet {

UpdaterHookup connectUpdater(const std::shared_ptr<Live>& live,
                             const std::shared_ptr<Updater>& updater, MainQueue& main) {
    UpdaterHookup hookup;
    std::weak_ptr<Live> weakLive = live;
    std::weak_ptr<Updater> weakUpdater = updater;
    hookup.state = updater->state.subscribe([weakLive](const Updater::State& state) {
        if (const auto l = weakLive.lock())
            l->updateReady.set(state.carriesRelease());
    });
    updater->busy = [weakLive] {
        const auto l = weakLive.lock();
        // With Live gone no remote can be connected, so an unattended install is not held back.
        if (!l)
            return false;
        const auto phase = l->phase();
        return phase == Live::Phase::live || phase == Live::Phase::paused;
    };
    // Held as a plain pointer, so |main| must outlive the phase subscription.
    MainQueue* queue = &main;
    hookup.phase = live->phase.subscribe([weakUpdater, queue](const Live::Phase&) {
        queue->post([weakUpdater] {
            if (const auto u = weakUpdater.lock())
                u->installIfQuiet();
        });
    });
    return hookup;
}

}  // namespace nivlet
