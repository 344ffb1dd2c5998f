#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/work_queue.h"
#include "platform/portal/portal_grant.h"

namespace nivlet {

// One RemoteDesktop session through the desktop portal on the session bus: keyboard and
// pointer, with a linked screen cast of the monitors so that the pointer can be aimed
// (each stream's position and size are the layout). CreateSession → SelectDevices →
// ScreenCast.SelectSources → Start, each answered by its Request's Response.
//
// Lives on |queue|, which pumps its own bus connection; destroying it (on the queue)
// closes the session. Every status change reaches the listener on the queue.
class PortalSession {
  public:
    enum class Phase {
        asking,   // the portal (maybe its dialog) has not answered yet
        started,  // input goes through; see the grant
        refused,  // the user cancelled, or keyboard or pointer was not granted
        closed,   // the compositor or the portal ended it
        failed,   // no portal, no session bus, or an error from the portal
    };
    struct Status {
        Phase phase = Phase::asking;
        PortalGrant grant;
        // A line for the user about this change; empty when there is nothing to say.
        std::string line;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Options {
        std::uint32_t version = 1;  // the portal's RemoteDesktop version
        std::optional<std::string> restoreToken;
        // Ask for the monitors' streams (needs PipeWire); without them motion is relative.
        bool screenCast = true;
    };
    using Listener = std::function<void(const Status&)>;

    // Starts asking at once.
    PortalSession(WorkQueue& queue, Options options, Listener listener);
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    // A new session unless one is started or being asked for (the user allows it again).
    void askAgain();
    const Status& status() const { return status_; }
    bool delivering() const;

    // Input; nothing happens unless started with the device type. Positions are the
    // stream's own (0…size).
    void motionAbsolute(std::uint32_t node, double x, double y);
    void motionRelative(double dx, double dy);
    void button(std::int32_t evdevButton, bool down);
    void axisDiscrete(std::uint32_t axis, std::int32_t steps);
    void keycode(std::int32_t evdevCode, bool down);
    void keysym(std::uint32_t keysym, bool down);

    // The lines the user sees.
    static constexpr char kCancelledLine[] =
        "The desktop's remote control request was cancelled: Nivlet cannot post input until "
        "you allow it again from its guide.";
    static constexpr char kNotGrantedLine[] =
        "The desktop granted Nivlet no pointer and keyboard control: it cannot post input until "
        "you allow both again from its guide.";
    static constexpr char kClosedLine[] =
        "The desktop ended Nivlet's remote control session: it cannot post input until you "
        "allow it again from its guide.";
    static constexpr char kFailedLine[] =
        "The desktop's remote control portal did not answer: Nivlet cannot post input.";
    static constexpr char kRelativeLine[] =
        "The desktop shares no screen layout with Nivlet (PipeWire is not running): the pointer "
        "moves by relative steps, so an aimed point may not land exactly.";

  private:
    void setStatus(Status status);

    struct Impl;
    WorkQueue& queue_;
    Options options_;
    Listener listener_;
    Status status_;
    std::unique_ptr<Impl> impl_;

    friend struct Impl;
};

}  // namespace nivlet
