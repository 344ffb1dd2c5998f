#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/work_queue.h"
#include "platform/portal/layout_keysyms.h"

namespace nivlet {

// The keyboard layout the compositor gives its clients: the keymap our own wl_keyboard
// receives and the layout it has active, kept up to date from the display's socket.
// A keyboard may join the seat only once a remote-desktop session adds one, so the seat
// is followed until it has one.
//
// Lives on |queue|, which watches the display; nothing here ever waits for the
// compositor except the round trip at connect().
class SeatKeymap {
  public:
    // Null without a Wayland display (WAYLAND_DISPLAY) or a seat.
    static std::unique_ptr<SeatKeymap> connect(WorkQueue& queue);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    // Takes in what the compositor has sent, then the layout as it stands; null while no
    // keymap has come.
    const LayoutKeysyms* layout();

    struct State;

  private:
    explicit SeatKeymap(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nivlet
