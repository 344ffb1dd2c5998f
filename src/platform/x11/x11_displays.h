#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "input/displays.h"

namespace nivlet {

// The X screen's monitors from RandR, in root-window coordinates (the global display
// space here). The primary monitor is the main display and comes first, then the others
// in RandR's order; without RandR monitors the whole screen is the one display.
//
// The list is read once at open and again by the watcher thread after every change, so
// the two queries never reach the X server from the caller's thread.
class X11DisplaySource final : public DisplaySource {
  public:
    // Null when the display cannot be opened.
    static std::unique_ptr<X11DisplaySource> open(const char* displayName = nullptr);
    // Stops the watcher and joins it.
    ~X11DisplaySource() override;
    X11DisplaySource(const X11DisplaySource&) = delete;
    X11DisplaySource& operator=(const X11DisplaySource&) = delete;

    std::vector<Rect> activeDisplays() override;
    Rect mainDisplay() override;

    // Starts the watcher thread, which calls |changed| on its own thread after each
    // RandR screen change or root reconfiguration (adding a monitor sends only the
    // latter), once the new list is in place. Call once.
    void watch(std::function<void()> changed);

    struct Connection;

  private:
    explicit X11DisplaySource(std::unique_ptr<Connection> connection);
    void refresh();
    void run(std::function<void()> changed);

    std::unique_ptr<Connection> connection_;
    std::mutex lock_;
    std::vector<Rect> rects_;
    Rect main_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread watcher_;
};

}  // namespace nivlet
