#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "platform/portal/portal_session.h"
#include "platform/portal/seat_keymap.h"
#include "platform/uinput/uinput_events.h"

namespace nivlet {

// Input through the RemoteDesktop portal's session. Keys, buttons and modifiers are the
// uinput sink's evdev translation, sent as key codes (the desktop's layout applies, as on
// X11); wheel notches are discrete axis steps; the pointer is aimed at a point of the
// stream that shows it (relative steps when there is no stream). Text goes as keysyms:
// those the layout types (see LayoutKeysyms) are pressed and released, the rest are
// dropped with one line per batch (never sent, as another character might come out).
//
// Lives on the receiver's queue; the first call of a batch queues the task that ends it.
// Destroying it releases what it holds.
class PortalSink final : public EventSink {
  public:
    using Say = std::function<void(const std::string&)>;
    // |keymap| may be null: then text is what nearly every layout types (printable ASCII,
    // tab and line breaks).
    PortalSink(WorkQueue& queue, CommandKey command, std::shared_ptr<PortalSession> session,
               std::unique_ptr<SeatKeymap> keymap, Say say);
    ~PortalSink() override;
    PortalSink(const PortalSink&) = delete;
    PortalSink& operator=(const PortalSink&) = delete;

    Point currentLocation() override;
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override;
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override;
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override;
    void postUnicode(KeyDirection direction, std::u16string_view units) override;
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override;

    void setCommandKey(CommandKey command) { events_.setCommandKey(command); }
    // Ends the batch now (the queued task does the same).
    void flush();

    // The line for characters the layout lacks; |dropped| in the order they came.
    static std::string droppedLine(const std::u32string& dropped);

  private:
    // Sends |events|; their motion only when |relative| (otherwise the pointer is aimed).
    void send(const InputEvents& events, bool relative);
    void batch();
    void aimAt(Point p);

    WorkQueue& queue_;
    std::shared_ptr<PortalSession> session_;
    std::unique_ptr<SeatKeymap> keymap_;
    Say say_;
    UinputEvents events_;
    Point location_;
    bool aimed_ = false;
    std::u32string dropped_;
    bool flushQueued_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace nivlet
