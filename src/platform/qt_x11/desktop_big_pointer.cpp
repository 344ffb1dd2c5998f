#include "platform/qt_x11/desktop_big_pointer.h"

#include <QSocketNotifier>
#include <QWindow>
#include <ostream>

#include "live/live.h"
#include "platform/x11/x11_cursor.h"
#include "ui/overlay/logical_cursor.h"
#include "ui/overlay/qt_overlay_host.h"

namespace nivlet {

std::unique_ptr<DesktopBigPointer> DesktopBigPointer::create(Live& live, MainQueue& main,
                                                             std::ostream& out) {
    // Through Xwayland the overlay would cover only X clients and could not hide the cursor.
    if (waylandSession()) {
        out << "Big pointer: off in a Wayland session (it needs an X11 session)." << std::endl;
        return nullptr;
    }
    auto cursor = X11Cursor::open();
    if (!cursor) {
        out << "Big pointer: off (no X display with the XFixes extension)." << std::endl;
        return nullptr;
    }
    std::unique_ptr<DesktopBigPointer> made(new DesktopBigPointer);
    X11Cursor* x = cursor.get();
    auto said = std::make_shared<bool>(false);
    QtOverlayHost::Deps deps;
    // Without a compositing manager an ARGB window shows black, not the desktop: say so
    // once and leave the system cursor alone.
    deps.canBeTransparent = [x, said, &out] {
        if (compositingManagerRunning(x->display()))
            return true;
        if (!*said) {
            *said = true;
            out << "Big pointer: off, no compositing manager is running (the overlay needs one "
                   "for transparency)."
                << std::endl;
        }
        return false;
    };
    deps.prepare = [x](QWindow& window) { joinAllWorkspaces(x->display(), window.winId()); };
    made->cursor_ = std::move(cursor);
    // Motion that wakes a resting pointer arrives on the cursor's own connection.
    made->events_ = std::make_unique<QSocketNotifier>(x->connectionFd(), QSocketNotifier::Read);
    QObject::connect(made->events_.get(), &QSocketNotifier::activated, [x] { x->dispatch(); });
    made->host_ = std::make_unique<QtOverlayHost>(std::move(deps));
    made->logical_ = std::make_unique<LogicalCursor>(*made->cursor_);
    made->pointer_ = BigPointer::create(live, main, *made->host_, *made->logical_);
    return made;
}

std::optional<OverlayRefusal> overlayRefusal(DesktopBigPointer* made) {
    if (waylandSession())
        return OverlayRefusal::waylandSession;
    if (!made)
        return OverlayRefusal::noXDisplay;
    if (!compositingManagerRunning(made->cursor().display()))
        return OverlayRefusal::noCompositor;
    return std::nullopt;
}

DesktopBigPointer::~DesktopBigPointer() {
    if (pointer_)
        pointer_->stop();
    pointer_.reset();
}

}  // namespace nivlet
