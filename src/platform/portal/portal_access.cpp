#include "platform/portal/portal_access.h"

namespace nivlet {

PortalAccess::PortalAccess(std::unique_ptr<DisplaySource> fallback)
    : fallback_(std::move(fallback)) {}

void PortalAccess::bind(WorkQueue& queue, std::weak_ptr<PortalSession> session) {
    std::lock_guard guard(lock_);
    queue_ = &queue;
    session_ = std::move(session);
}

void PortalAccess::update(const PortalSession::Status& status) {
    std::vector<Rect> streams;
    // Streams stand for the layout only while the session lives.
    if (status.phase == PortalSession::Phase::started) {
        for (const auto& s : status.grant.streams) streams.push_back(s.bounds);
    }
    std::function<void()> changed;
    std::function<void(const std::string&)> store;
    {
        std::lock_guard guard(lock_);
        phase_ = status.phase;
        if (streams != streams_ && !streams.empty()) {
            streams_ = std::move(streams);
            changed = changed_;
        }
        store = store_;
    }
    delivering_ =
        status.phase == PortalSession::Phase::started && (status.grant.devices & 3u) == 3u;
    if (changed)
        changed();
    if (store && status.grant.restoreToken)
        store(*status.grant.restoreToken);
}

std::optional<PortalSession::Phase> PortalAccess::phase() const {
    std::lock_guard guard(lock_);
    return phase_;
}

std::vector<Rect> PortalAccess::streamBounds() const {
    std::lock_guard guard(lock_);
    return streams_;
}

void PortalAccess::askAgain() {
    std::lock_guard guard(lock_);
    if (!queue_)
        return;
    queue_->post([weak = session_] {
        if (auto s = weak.lock())
            s->askAgain();
    });
}

void PortalAccess::watchDisplays(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    changed_ = std::move(changed);
}

void PortalAccess::keepTokens(std::function<void(const std::string&)> store) {
    std::lock_guard guard(lock_);
    store_ = std::move(store);
}

std::vector<Rect> PortalAccess::Displays::activeDisplays() {
    auto streams = access_->streamBounds();
    if (!streams.empty())
        return streams;
    return access_->fallback_ ? access_->fallback_->activeDisplays() : std::vector<Rect>{};
}

Rect PortalAccess::Displays::mainDisplay() {
    // The portal names no primary monitor: the stream at the origin, else the first.
    auto streams = access_->streamBounds();
    for (const auto& r : streams) {
        if (r.x == 0 && r.y == 0)
            return r;
    }
    if (!streams.empty())
        return streams.front();
    return access_->fallback_ ? access_->fallback_->mainDisplay() : Rect{0, 0, 1920, 1080};
}

}  // namespace nivlet
