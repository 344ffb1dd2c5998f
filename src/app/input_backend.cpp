/*
 * Picks how input is posted and which displays it is aimed at: X11 first, then uinput, then
 * nothing. chooseInputBackend() creates no sink itself; it leaves a makeSink function that builds
 * one for a given queue. QueueBoundSink::open() runs such a function on the queue.
 */
#include "app/input_backend.h"

#include "platform/uinput/uinput_sink.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_facts.h"
#include "platform/x11/x11_sink.h"

namespace nivlet {

void QueueBoundSink::open(WorkQueue& queue,
                          std::function<std::unique_ptr<EventSink>(WorkQueue&)> make) {
    if (!make)
        return;
    // inner_ is set only when the queue reaches this task, so this object and the queue must both
    // live until then.
    queue.post([this, &queue, make = std::move(make)] { inner_ = make(queue); });
}

InputBackend chooseInputBackend(const char* displayName, CommandKey command,
                                XHeldInputWatcher* guardian) {
    InputBackend backend;
    const X11Facts facts = readX11Facts(displayName);
    const bool x11 = facts.canPostInput;
    // The X11 answer is fixed at this moment; uinput is checked anew at each call when X11 said
    // no.
    backend.trusted = [x11] { return x11 || uinputWritable(); };

    if (x11) {
        if (auto source = X11DisplaySource::open(displayName)) {
            // Taken before the move below. backend.displays owns the source, so watchDisplays may
            // be called only while that lives.
            X11DisplaySource* watched = source.get();
            backend.kind = InputBackend::Kind::x11;
            backend.displays = std::move(source);
            backend.watchDisplays = [watched](std::function<void()> changed) {
                watched->watch(std::move(changed));
            };
            backend.timing = facts.applied(InputTiming{});
            // Copied, so the sink's maker does not depend on the caller's pointer. Null and ""
            // both reach X11Sink::open as null.
            const std::string name = displayName ? displayName : "";
            backend.makeSink = [name, command,
                                guardian](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return X11Sink::open(queue, command, name.empty() ? nullptr : name.c_str(),
                                     guardian);
            };
            return backend;
        }
    }
    // Without X nobody can tell us the displays: one of a common size stands in.
    auto fixed = std::make_unique<FixedDisplaySource>();
    // Read before the source is moved away; its centre, 960, 540 at the default size, is passed to
    // the uinput sink.
    const Rect main = fixed->mainDisplay();
    backend.displays = std::move(fixed);
    if (uinputWritable()) {
        backend.kind = InputBackend::Kind::uinput;
        backend.makeSink = [main, command](WorkQueue& queue) -> std::unique_ptr<EventSink> {
            return UinputSink::create(queue, command, Point{main.midX(), main.midY()});
        };
    }
    // Otherwise nothing is posted, and the start-up hint says what to do.
    return backend;
}

}  // namespace nivlet
