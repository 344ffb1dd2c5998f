#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "input/displays.h"

namespace nivlet {

// The compositor's outputs, at their logical places in its layout (wl_output with
// xdg-output), on a connection of its own. The output at the layout's origin is the
// main display and comes first, then the others in the compositor's order.
//
// The list is read at open and kept by the watcher thread, so the caller's thread never
// talks to the compositor.
class WaylandDisplaySource final : public DisplaySource {
  public:
    // Null when the compositor at |display| (null: $WAYLAND_DISPLAY) does not answer, or
    // describes no output within |timeout| seconds.
    static std::unique_ptr<WaylandDisplaySource> open(const char* display = nullptr,
                                                      double timeout = 1.0);
    // Stops the watcher and joins it.
    ~WaylandDisplaySource() override;
    WaylandDisplaySource(const WaylandDisplaySource&) = delete;
    WaylandDisplaySource& operator=(const WaylandDisplaySource&) = delete;

    std::vector<Rect> activeDisplays() override;
    Rect mainDisplay() override;

    // Starts the watcher thread, which calls |changed| on its own thread after each change
    // of the outputs, once the new list is in place. Call once.
    void watch(std::function<void()> changed);

    struct Connection;

  private:
    explicit WaylandDisplaySource(std::unique_ptr<Connection> connection);
    void refresh();
    void run();

    std::unique_ptr<Connection> connection_;
    std::mutex lock_;
    std::vector<Rect> rects_;
    std::function<void()> changed_;  // set before the watcher starts
    int wake_ = -1;                  // an eventfd that stops the watcher
    std::thread watcher_;
};

// |rects| in display order: the one at the origin (else the first) leads.
std::vector<Rect> mainFirst(std::vector<Rect> rects);

}  // namespace nivlet
