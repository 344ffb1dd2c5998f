/*
 * Turns the way input is posted into an ordered list of display sources, then opens them in turn
 * until one answers. The result owns its source and carries a hook for hearing of changes; with no
 * answer it falls back to a fixed display.
 */
#include "app/agent/input_layout.h"

#include "platform/wayland/wayland_displays.h"
#include "platform/x11/x11_displays.h"

namespace nivlet {

namespace {

template <class Source>
InputLayout watched(std::unique_ptr<Source> source, LayoutSource from) {
    InputLayout layout;
    // Moving the unique_ptr leaves the object where it is, so this pointer stays good for the
    // hook, but only while layout.displays lives.
    Source* raw = source.get();
    layout.displays = std::move(source);
    layout.watch = [raw](std::function<void()> changed) { raw->watch(std::move(changed)); };
    layout.from = from;
    return layout;
}

}  // namespace

std::vector<LayoutSource> layoutSources(InputBackend::Kind kind, SessionKind session) {
    using S = LayoutSource;
    if (kind == InputBackend::Kind::x11)
        return {S::xDisplay, S::fixed};
    // The session test also catches uinput and portal on Wayland.
    if (kind == InputBackend::Kind::wlroots || kind == InputBackend::Kind::kdeFakeInput ||
        session == SessionKind::wayland)
        return {S::compositor, S::xDisplay, S::fixed};
    return {S::xDisplay, S::fixed};
}

InputLayout openInputLayout(const std::vector<LayoutSource>& sources, const char* displayName,
                            bool xUsable, double compositorWait) {
    for (const LayoutSource source : sources) {
        switch (source) {
            case LayoutSource::compositor:
                if (auto outputs = WaylandDisplaySource::open(nullptr, compositorWait))
                    return watched(std::move(outputs), source);
                break;
            case LayoutSource::xDisplay:
                if (!xUsable)
                    break;
                if (auto monitors = X11DisplaySource::open(displayName))
                    return watched(std::move(monitors), source);
                break;
            case LayoutSource::fixed:
                // Leaves only the switch; the fixed display is made after the loop, with watch
                // left empty.
                break;
        }
    }
    InputLayout layout;
    layout.displays = std::make_unique<FixedDisplaySource>();
    return layout;
}

}  // namespace nivlet
