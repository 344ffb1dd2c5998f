#pragma once

#include <functional>
#include <memory>
#include <string>

#include "overlay/big_pointer.h"
#include "overlay/shape_cache.h"

// Xlib's display, without Xlib's macros in every file that includes this one.
struct _XDisplay;

namespace nivlet {

// The system cursor on an X display, through a connection of its own: position and buttons
// (XQueryPointer), artwork (XFixes, with the cursor theme's large images through libXcursor)
// and hiding (XFixes HideCursor on the root window; the server drops a client's hides
// when its connection closes, so the cursor comes back however this process ends). Main
// thread.
class X11Cursor final : public SystemCursor {
  public:
    // Null when the display cannot be opened or has no XFixes.
    static std::unique_ptr<X11Cursor> open(const char* displayName = nullptr);
    ~X11Cursor() override;
    X11Cursor(const X11Cursor&) = delete;
    X11Cursor& operator=(const X11Cursor&) = delete;

    PointerState pointer() override;
    // The standard arrow (left_ptr, default, arrow, top_left_arrow) is the built-in arrow; a
    // cursor the theme knows by name is the theme's artwork at its largest size; any other
    // cursor is its own image.
    Shape currentShape() override;
    bool canHide() override;
    void hide() override;
    void show() override;
    // XInput2 raw button, key and scroll events and changes of the active window, read on
    // each pointer() call while watched.
    Subscription watchInput(std::function<void()> input) override;
    // XInput2 raw motion, read by dispatch() (call it when connectionFd() is readable).
    Subscription watchMotion(std::function<void()> moved) override;

    // The connection's descriptor, for the main loop to watch while motion is watched.
    int connectionFd() const;
    // Reads what the server sent and calls the watchers it concerns.
    void dispatch() { drainEvents(); }

    // Hides made and not yet shown again. The server holds one hide while this is above 0.
    int hiddenCount() const { return hidden_; }
    // The connection, for the overlay windows' own X questions.
    _XDisplay* display() const { return dpy_; }

  private:
    X11Cursor(_XDisplay* dpy, int xfixesMajor);
    void drainEvents();
    void updateSelection();
    Subscription watch(std::shared_ptr<std::function<void()>>& slot, std::function<void()> f);
    Shape themeShape(const std::string& name, int shownWidth, int shownHeight);

    _XDisplay* dpy_;
    unsigned long root_;
    int xfixesMajor_;
    int xiOpcode_ = -1;
    unsigned long activeWindow_ = 0;
    int hidden_ = 0;
    unsigned long lastSerial_ = 0;
    Shape lastShape_ = Shape::arrow();
    ShapeCache cache_;
    std::shared_ptr<std::function<void()>> inputWatcher_;
    std::shared_ptr<std::function<void()>> motionWatcher_;
};

// The cursor |name| of |theme| (null: the user's theme, else "default") at the largest size
// the theme has, standing for a cursor |shownWidth| points wide on screen. The built-in
// arrow when the theme has no such cursor. Needs no display.
Shape loadThemeCursor(const char* name, const char* theme, int shownWidth);

// True when a compositing manager owns _NET_WM_CM_S<screen>: only then do ARGB windows
// show what is below them.
bool compositingManagerRunning(_XDisplay* dpy);

// Asks the window manager to keep |window| on every workspace (EWMH desktop 0xFFFFFFFF and
// the sticky state), before and after it is mapped.
void joinAllWorkspaces(_XDisplay* dpy, unsigned long window);

// True when this session is Wayland (a global overlay and cursor hiding are out of reach
// through Xwayland).
bool waylandSession();

}  // namespace nivlet
