#include "app/input_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_facts.h"
#include "platform/x11/x11_sink.h"

namespace nivlet {

namespace {
constexpr char kUinput[] = "/dev/uinput";
}  // namespace

bool writable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void QueueBoundSink::open(WorkQueue& queue,
                          std::function<std::unique_ptr<EventSink>(WorkQueue&)> make) {
    if (!make)
        return;
    queue.post([this, &queue, make = std::move(make)] { inner_ = make(queue); });
}

InputBackend chooseInputBackend(const char* displayName) {
    InputBackend backend;
    const X11Facts facts = readX11Facts(displayName);
    const bool x11 = facts.canPostInput;
    backend.trusted = [x11] { return x11 || writable(kUinput); };

    if (x11) {
        if (auto source = X11DisplaySource::open(displayName)) {
            X11DisplaySource* watched = source.get();
            backend.kind = InputBackend::Kind::x11;
            backend.displays = std::move(source);
            backend.watchDisplays = [watched](std::function<void()> changed) {
                watched->watch(std::move(changed));
            };
            backend.timing = facts.applied(InputTiming{});
            const std::string name = displayName ? displayName : "";
            backend.makeSink = [name](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return X11Sink::open(queue, CommandKey::control,
                                     name.empty() ? nullptr : name.c_str());
            };
            return backend;
        }
    }
    // No input can be posted here (the uinput sink is not built yet): the hint says why.
    backend.displays = std::make_unique<FixedDisplaySource>();
    return backend;
}

}  // namespace nivlet
