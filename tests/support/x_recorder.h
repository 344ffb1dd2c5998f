#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace nivlet::test {

// An X client with one window over the whole screen that holds the keyboard focus and
// records what reaches it, as an application would read it.
class XRecorder {
  public:
    struct Event {
        enum class Kind { keyPress, keyRelease, buttonPress, buttonRelease, motion };
        Kind kind = Kind::motion;
        unsigned detail = 0;       // keycode or button
        unsigned long keysym = 0;  // as looked up with the event's modifiers
        unsigned state = 0;        // modifier and button mask before the event
        std::string text;          // UTF-8 a key press types
        int x = 0, y = 0;          // root position
    };

    // Null (with |why| set) when the display cannot be opened or the window not shown.
    static std::unique_ptr<XRecorder> open(const std::string& display, std::string* why);
    ~XRecorder();
    XRecorder(const XRecorder&) = delete;
    XRecorder& operator=(const XRecorder&) = delete;

    // Reads events until |done| holds for the record, at most |timeout| seconds.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& done, double timeout = 5);
    // Waits until |n| events of |kind| are in the record.
    bool waitForCount(Event::Kind kind, std::size_t n, double timeout = 5);
    // Reads what has arrived without waiting for more (after a round trip).
    void pump();

    std::vector<Event> only(Event::Kind kind) const;
    // The text of all key presses, in order.
    std::string typed() const;
    // The pointer's root position.
    std::pair<int, int> pointer();
    // Keys the server has down.
    std::array<char, 32> keymap();
    // Held pointer buttons as a core mask (Button1Mask ...).
    unsigned buttons();

    // Lists _NET_WM_PING among the window's protocols: answered as an application does
    // (in order with the keys before it, when it reads them), or never.
    enum class Pings { answered, ignored };
    void takePings(Pings how);
    // Pings that have reached the window.
    int pings = 0;

    _XDisplay* display() const { return dpy_; }

    std::vector<Event> events;

  private:
    XRecorder() = default;
    void read();

    _XDisplay* dpy_ = nullptr;
    unsigned long window_ = 0;
    void* im_ = nullptr;
    void* ic_ = nullptr;
    bool answerPings_ = false;
};

}  // namespace nivlet::test
