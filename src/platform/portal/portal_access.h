#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/work_queue.h"
#include "input/displays.h"
#include "platform/portal/portal_session.h"

namespace nivlet {

// What the rest of the agent sees of the portal's session, from any thread: whether input
// gets through (Live's trust), the displays its streams show, and a way to ask the user
// again. The session itself lives on the receiver's queue and reports here.
class PortalAccess {
  public:
    // |fallback| answers for the displays while no stream is known.
    explicit PortalAccess(std::unique_ptr<DisplaySource> fallback);

    // The session's queue side.
    void bind(WorkQueue& queue, std::weak_ptr<PortalSession> session);
    void update(const PortalSession::Status& status);

    // Any thread.
    bool delivering() const { return delivering_.load(); }
    std::optional<PortalSession::Phase> phase() const;
    std::vector<Rect> streamBounds() const;
    // A new session when none is started or asked for (the guide's button).
    void askAgain();
    // |changed| hears, on the session's queue, that the stream layout changed.
    void watchDisplays(std::function<void()> changed);
    // Where a grant that may be restored is kept: |store| hears each new token (on the
    // session's queue).
    void keepTokens(std::function<void(const std::string&)> store);

    // The displays: the streams' bounds, else the fallback's.
    class Displays final : public DisplaySource {
      public:
        explicit Displays(std::shared_ptr<PortalAccess> access) : access_(std::move(access)) {}
        std::vector<Rect> activeDisplays() override;
        Rect mainDisplay() override;

      private:
        std::shared_ptr<PortalAccess> access_;
    };

  private:
    std::unique_ptr<DisplaySource> fallback_;
    std::atomic<bool> delivering_{false};
    mutable std::mutex lock_;
    std::optional<PortalSession::Phase> phase_;
    std::vector<Rect> streams_;
    WorkQueue* queue_ = nullptr;
    std::weak_ptr<PortalSession> session_;
    std::function<void()> changed_;
    std::function<void(const std::string&)> store_;
};

}  // namespace nivlet
