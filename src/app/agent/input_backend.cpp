#include "app/agent/input_backend.h"

#include "platform/uinput/uinput_sink.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_facts.h"
#include "platform/x11/x11_sink.h"

namespace nivlet {

void QueueBoundSink::open(WorkQueue& queue,
                          std::function<std::unique_ptr<EventSink>(WorkQueue&)> make) {
    if (!make)
        return;
    queue.post([this, &queue, make = std::move(make)] { inner_ = make(queue); });
}

InputPlan planInputBackend(SessionKind session, bool xTest, bool uinputWritable) {
    using Kind = InputBackend::Kind;
    if (session == SessionKind::wayland) {
        if (uinputWritable)
            return InputPlan{Kind::uinput, true, kWaylandInputAccessHint};
        return InputPlan{xTest ? Kind::x11 : Kind::none, false, kWaylandInputAccessHint};
    }
    if (xTest)
        return InputPlan{Kind::x11, true, kInputAccessHint};
    if (uinputWritable)
        return InputPlan{Kind::uinput, true, kInputAccessHint};
    return InputPlan{Kind::none, false, kInputAccessHint};
}

InputBackend chooseInputBackend(const char* displayName, CommandKey command,
                                XHeldInputWatcher* guardian) {
    InputBackend backend;
    const SessionKind session = sessionKind();
    const X11Facts facts = readX11Facts(displayName);
    const InputPlan plan = planInputBackend(session, facts.canPostInput, uinputWritable());
    backend.kind = plan.kind;
    backend.accessHint = plan.accessHint;
    if (session == SessionKind::wayland) {
        backend.trusted = [] { return uinputWritable(); };
    } else {
        backend.trusted = [x11 = facts.canPostInput] { return x11 || uinputWritable(); };
    }

    // The X display knows the monitors, Xwayland's included.
    std::unique_ptr<X11DisplaySource> source;
    if (facts.canPostInput)
        source = X11DisplaySource::open(displayName);
    if (backend.kind == InputBackend::Kind::x11 && !source)
        backend.kind = InputBackend::Kind::none;
    if (source) {
        X11DisplaySource* watched = source.get();
        backend.displays = std::move(source);
        backend.watchDisplays = [watched](std::function<void()> changed) {
            watched->watch(std::move(changed));
        };
        backend.timing = facts.applied(InputTiming{});
    } else {
        // Nobody can tell us the displays: one of a common size stands in.
        backend.displays = std::make_unique<FixedDisplaySource>();
    }

    switch (backend.kind) {
        case InputBackend::Kind::x11: {
            const std::string name = displayName ? displayName : "";
            backend.makeSink = [name, command,
                                guardian](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return X11Sink::open(queue, command, name.empty() ? nullptr : name.c_str(),
                                     guardian);
            };
            break;
        }
        case InputBackend::Kind::uinput: {
            const Rect main = backend.displays->mainDisplay();
            backend.makeSink = [main, command](WorkQueue& queue) -> std::unique_ptr<EventSink> {
                return UinputSink::create(queue, command, Point{main.midX(), main.midY()});
            };
            break;
        }
        case InputBackend::Kind::none:
            break;  // nothing is posted, and the start-up hint says what to do
    }
    return backend;
}

}  // namespace nivlet
