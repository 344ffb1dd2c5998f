#pragma once

#include <iosfwd>
#include <memory>
#include <optional>

#include "base/main_queue.h"
#include "overlay/big_pointer.h"
#include "ui/windows/overlay_refusal.h"

class QSocketNotifier;

namespace nivlet {

class Live;
class X11Cursor;
class QtOverlayHost;
class LogicalCursor;

// The big pointer on an X11 desktop: the controller with Qt overlay windows and the X
// cursor under it. Made once at start-up, after the Qt application; lives until exit.
class DesktopBigPointer {
  public:
    // Null, after one status line on |out|, where the big pointer cannot work (a Wayland
    // session, no X display). |live| and |main| outlive the result.
    static std::unique_ptr<DesktopBigPointer> create(Live& live, MainQueue& main,
                                                     std::ostream& out);
    // Stops the controller first: the system cursor is shown again.
    ~DesktopBigPointer();

    BigPointer& controller() { return *pointer_; }
    X11Cursor& cursor() { return *cursor_; }

  private:
    DesktopBigPointer() = default;
    std::unique_ptr<X11Cursor> cursor_;
    std::unique_ptr<LogicalCursor> logical_;  // the cursor in Qt's coordinates
    std::unique_ptr<QtOverlayHost> host_;
    std::unique_ptr<QSocketNotifier> events_;  // the cursor's connection, while resting
    std::shared_ptr<BigPointer> pointer_;
};

// Why the big pointer cannot show now, for the settings: |made| is what create() gave
// (null where it refused); a compositing manager may come and go while Nivlet runs.
std::optional<OverlayRefusal> overlayRefusal(DesktopBigPointer* made);

}  // namespace nivlet
