/*
 * Builds a backend whose callbacks share one PortalAccess: the session reports its status there,
 * and the trust query, the displays and asking again all go through it. The stored restore token
 * travels separately, from keepSettings to makeSink, which hands it to the new session.
 */
#include "app/agent/portal_backend.h"

#include <cstdio>

#include "base/settings_keys.h"
#include "platform/portal/pipewire_socket.h"
#include "platform/portal/portal_access.h"
#include "platform/portal/portal_sink.h"

namespace nivlet {

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

// What the session needs from start-up: the stored token, and where a new one goes.
struct PortalSettings {
    // keepSettings runs on the main thread and makeSink on the receiver's queue, so the lock
    // guards both fields.
    std::mutex lock;
    std::optional<std::string> token;
    std::function<void(const std::string&)> store;
};

}  // namespace

InputBackend portalBackend(const PortalFacts& facts, CommandKey command,
                           std::unique_ptr<DisplaySource> fallback) {
    InputBackend backend;
    backend.kind = InputBackend::Kind::portal;
    backend.accessHint = kPortalAccessHint;
    // Shared ownership lets the callbacks and the displays be moved apart without losing the state
    // they have in common.
    auto access = std::make_shared<PortalAccess>(std::move(fallback));
    auto settings = std::make_shared<PortalSettings>();
    backend.trusted = [access] { return access->delivering(); };
    backend.displays = std::make_unique<PortalAccess::Displays>(access);
    backend.watchDisplays = [access](std::function<void()> changed) {
        access->watchDisplays(std::move(changed));
    };
    backend.askAgain = [access] { access->askAgain(); };
    backend.keepSettings = [settings, version = facts.version](Defaults& defaults,
                                                               MainQueue& main) {
        if (version < 2)
            return;  // nothing is kept before version 2
        std::lock_guard guard(settings->lock);
        settings->token = defaults.stringValue(kPortalRestoreTokenKey);
        // Posting keeps the write to defaults on the main queue, whichever thread delivers the
        // token. Both references are kept, so defaults and main must outlive these uses.
        settings->store = [&defaults, &main](const std::string& token) {
            main.post([&defaults, token] { defaults.set(kPortalRestoreTokenKey, token); });
        };
    };
    backend.makeSink = [access, settings, command,
                        version = facts.version](WorkQueue& queue) -> std::unique_ptr<EventSink> {
        PortalSession::Options options;
        options.version = version;
        options.screenCast = pipewireRunning();
        {
            // The token is copied into the options here, so a keepSettings call after this point
            // would not reach this session. Below version 2 both fields are still empty, and no
            // token is passed or kept.
            std::lock_guard guard(settings->lock);
            options.restoreToken = settings->token;
            if (settings->store)
                access->keepTokens(settings->store);
        }
        auto session = std::make_shared<PortalSession>(
            queue, options, [access](const PortalSession::Status& status) {
                // The shared state is updated before the line is printed, so trusted() is asked of
                // the new status by then.
                access->update(status);
                if (!status.line.empty())
                    say(status.line);
            });
        access->bind(queue, session);
        return std::make_unique<PortalSink>(queue, command, session, SeatKeymap::connect(queue),
                                            say);
    };
    return backend;
}

}  // namespace nivlet
