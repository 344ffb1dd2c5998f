#pragma once

#include <memory>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "platform/uinput/uinput_events.h"

namespace nivlet {

// Input through one virtual evdev device (/dev/uinput), for Wayland sessions and the
// console where there is no X display. What it sends is UinputEvents' translation; the
// cursor position it reports is its own idea of it (see there).
//
// Lives on the receiver's queue. Events are written at once; the first call of a batch
// queues one task that puts the modifiers back when the batch is over.
class UinputSink final : public EventSink {
  public:
    // Creates the device; null when /dev/uinput cannot be used. |start| is where the
    // cursor is taken to be at first (the main display's centre, say).
    static std::unique_ptr<UinputSink> create(WorkQueue& queue, CommandKey command, Point start);
    // Writes to |fd| and closes it at the end (tests read the events back from a pipe).
    static std::unique_ptr<UinputSink> overDescriptor(WorkQueue& queue, int fd, CommandKey command,
                                                      Point start);
    // Releases every key and button still down, then removes the device.
    ~UinputSink() override;
    UinputSink(const UinputSink&) = delete;
    UinputSink& operator=(const UinputSink&) = delete;

    Point currentLocation() override;
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override;
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override;
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override;
    void postUnicode(KeyDirection direction, std::u16string_view units) override;
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override;

    void setCommandKey(CommandKey command);
    // Ends the batch now (the queued task does the same).
    void flush();

    static constexpr const char* kDeviceName = "Nivlet remote";

    struct Device;

  private:
    UinputSink(WorkQueue& queue, std::unique_ptr<Device> device, CommandKey command, Point start);
    // Writes |events| and makes sure the batch gets its end.
    void send(const InputEvents& events);
    void write(const InputEvents& events);

    WorkQueue& queue_;
    std::unique_ptr<Device> device_;
    UinputEvents events_;
    bool flushQueued_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// True when this process may create input devices: it may open /dev/uinput for writing.
// Asks without opening it (an open loads the module).
bool uinputWritable(const char* path = "/dev/uinput");

}  // namespace nivlet
