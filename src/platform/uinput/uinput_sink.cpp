/*
 * Creates a virtual input device through libevdev and writes the lists made by UinputEvents to it
 * as raw input_event records. Each post method translates its call and hands the result to send(),
 * which writes at once and queues a flush() unless one is pending; flush() then writes whatever
 * restores the modifiers. The methods assert that they run on the queue, which is why the state
 * has no lock.
 */
#include "platform/uinput/uinput_sink.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace nivlet {

// Holds either a libevdev device or a bare descriptor. When uinput is set, fd is merely borrowed
// from it, so closing both would close the same descriptor twice.
struct UinputSink::Device {
    libevdev_uinput* uinput = nullptr;  // owns the descriptor when present
    int fd = -1;

    ~Device() {
        if (uinput)
            libevdev_uinput_destroy(uinput);
        else if (fd >= 0)
            close(fd);
    }
};

std::unique_ptr<UinputSink> UinputSink::create(WorkQueue& queue, CommandKey command, Point start) {
    libevdev* dev = libevdev_new();
    if (!dev)
        return nullptr;
    libevdev_set_name(dev, kDeviceName);
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_set_id_version(dev, 1);
    libevdev_enable_event_type(dev, EV_KEY);
    // Codes must be enabled before the device is created, because the kernel drops events the
    // device did not declare.
    for (auto code : UinputEvents::deviceKeys())
        libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(dev, EV_KEY, BTN_RIGHT, nullptr);
    libevdev_enable_event_type(dev, EV_REL);
    for (unsigned code : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        libevdev_enable_event_code(dev, EV_REL, code, nullptr);
    auto device = std::make_unique<Device>();
    // In managed mode libevdev opens the uinput node itself and closes it again in
    // libevdev_uinput_destroy.
    const int rc =
        libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &device->uinput);
    // The description is needed only for the creation; freeing it before the check covers success
    // and failure alike.
    libevdev_free(dev);
    if (rc != 0)
        return nullptr;
    device->fd = libevdev_uinput_get_fd(device->uinput);
    return std::unique_ptr<UinputSink>(new UinputSink(queue, std::move(device), command, start));
}

std::unique_ptr<UinputSink> UinputSink::overDescriptor(WorkQueue& queue, int fd, CommandKey command,
                                                       Point start) {
    // Since uinput stays null, the descriptor is closed by Device, and the sink's destructor skips
    // its pause.
    auto device = std::make_unique<Device>();
    device->fd = fd;
    return std::unique_ptr<UinputSink>(new UinputSink(queue, std::move(device), command, start));
}

UinputSink::UinputSink(WorkQueue& queue, std::unique_ptr<Device> device, CommandKey command,
                       Point start)
    : queue_(queue), device_(std::move(device)), events_(command, start) {}

UinputSink::~UinputSink() {
    NIVLET_ASSERT_ON(queue_);
    // The device is still open here: device_ is destroyed after this body has run.
    const auto releases = events_.releaseAll();
    write(releases);
    // A reader loses what it has not read once the device is gone: give it a moment
    // to see the releases (only when there were any, and only at the end).
    if (!releases.empty() && device_->uinput)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void UinputSink::write(const InputEvents& events) {
    if (events.empty())
        return;
    std::vector<input_event> raw(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The time stays zero, as the kernel stamps the events itself.
        raw[i] = input_event{};
        raw[i].type = events[i].type;
        raw[i].code = events[i].code;
        raw[i].value = events[i].value;
    }
    const char* p = reinterpret_cast<const char*>(raw.data());
    std::size_t left = raw.size() * sizeof(input_event);
    // A short write continues from the byte it reached, and an interrupted one is repeated.
    while (left > 0) {
        const ssize_t n = ::write(device_->fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the device is gone: nothing more can be done
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void UinputSink::send(const InputEvents& events) {
    write(events);
    // Further calls before the flush share the task already queued. An empty list gets this far
    // too, so it also ensures that the batch ends.
    if (flushQueued_)
        return;
    flushQueued_ = true;
    // The task may run after the sink is gone; the expired token then keeps it from touching this.
    // Destruction happens on the same queue, so it cannot fall between the check and the flush.
    queue_.post([this, token = std::weak_ptr<int>(alive_)] {
        if (token.lock())
            flush();
    });
}

void UinputSink::flush() {
    NIVLET_ASSERT_ON(queue_);
    // Cleared so that the next send() queues a new task. Calling flush() directly does not
    // withdraw the queued one, which will run it once more.
    flushQueued_ = false;
    write(events_.endBatch());
}

Point UinputSink::currentLocation() {
    NIVLET_ASSERT_ON(queue_);
    return events_.location();
}

// The button and the fields are not used: the event type alone tells which button changed.
void UinputSink::postMouse(EventType type, Point location, MouseButton, MouseFields,
                           EventFlags heldFlags) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.mouse(type, location, heldFlags));
}

void UinputSink::postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.scroll(vertical, horizontal, heldFlags));
}

void UinputSink::postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                         std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.key(keyCode, direction, flags, type, autorepeat));
}

void UinputSink::postUnicode(KeyDirection direction, std::u16string_view units) {
    NIVLET_ASSERT_ON(queue_);
    // The text is typed in full on the down call; acting on the up as well would type it twice.
    if (direction == KeyDirection::down)
        send(events_.text(units));
}

void UinputSink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                   std::int64_t) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.systemDefined(flags, subtype, data1));
}

void UinputSink::setCommandKey(CommandKey command) {
    NIVLET_ASSERT_ON(queue_);
    // The device needs no rebuilding, because deviceKeys() declares the codes for both settings.
    events_.setCommandKey(command);
}

// AT_EACCESS checks with the effective user and group, which an open would use, instead of the
// real ones.
bool uinputWritable(const char* path) {
    // Asked, never opened: an open loads the module and is kept for the sink itself,
    // made only when uinput is the way in.
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

}  // namespace nivlet
