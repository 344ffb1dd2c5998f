#pragma once

#include <memory>
#include <optional>

#include "platform/x11/x11_panel.h"

namespace nivlet {

// The pointer on an X connection of its own: where it is and whether a button is held (one
// round trip), and, while listening, XInput2 raw motion and raw button events from the root
// window, which say that the next query may answer differently. Raw events come whatever
// window has the pointer or a grab, and cost nothing while the pointer rests. Plain Xlib:
// the caller watches fd() and calls takeActivity() when it is readable. Main thread.
class X11PointerWatch {
  public:
    // Null when the display cannot be opened.
    static std::unique_ptr<X11PointerWatch> open(const char* displayName);
    ~X11PointerWatch();
    X11PointerWatch(const X11PointerWatch&) = delete;
    X11PointerWatch& operator=(const X11PointerWatch&) = delete;

    // False without XInput2: nothing tells of motion then.
    bool canListen() const { return xiOpcode_ >= 0; }
    // Selects the raw events, or none. Every reply to a later request on this connection
    // comes after the events of any motion that follows the selection.
    void listen(bool on);
    bool listening() const { return listening_; }

    std::optional<PointerReading> query();
    // Reads what the server sent; true when a raw event arrived since the last call
    // (including those read along with a query's reply).
    bool takeActivity();
    int fd() const;

  private:
    X11PointerWatch(_XDisplay* dpy, int xiOpcode);
    void drain();

    _XDisplay* dpy_;
    int xiOpcode_;
    bool listening_ = false;
    bool activity_ = false;
};

}  // namespace nivlet
