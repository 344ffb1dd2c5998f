#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "input/key_codes.h"
#include "platform/wayland/held_news.h"
#include "platform/wayland/keymap_text.h"

namespace nivlet {

// Input into KDE Plasma's compositor through its fake input (org_kde_kwin_fake_input),
// on a Wayland connection of its own. KWin offers it only to a program whose desktop
// entry names it (X-KDE-Wayland-Interfaces) and whose Exec is this program's path.
//
// Lives on the receiver's queue: open, call and destroy it there. Requests go out once
// per batch (the first call queues one flush task). What is sent is FakeInputEvents'
// translation; text goes through the keymap the compositor sends to our keyboard, under
// the lock states it reports (org_kde_kwin_keystate, when offered). Characters the layout
// lacks are left out with one line on standard error per batch. The cursor position it
// reports is where it last put the pointer (fake input cannot read it).
//
// KWin keeps down what a fake input client pressed when that client dies: |held| (the
// guardian, see XGuardian) hears the keys and buttons down before a batch that presses
// more goes out, and what is down after each batch, so that someone can let go of them.
class KdeFakeInputSink final : public EventSink {
  public:
    // Told the evdev codes of the keys and buttons down (told again after the next batch
    // when it could not take the news).
    using HeldReport = HeldInputReport;
    // The index of the keymap's layout that is active now, when it can be found out (see
    // KdeLayouts); asked before text when the keymap has more than one. Without an
    // answer, text takes only the characters that every layout types on the same keys.
    using LayoutQuery = std::function<std::optional<unsigned>()>;

    // Connects to |socket| (null: $WAYLAND_DISPLAY), binds fake input (keys need its
    // version 4), authenticates and reads the keymap, waiting at most |timeout| seconds.
    // Null when the compositor does not offer it to this program. |delivering|, when
    // given, is true while the connection stands (it may be read on any thread).
    static std::unique_ptr<KdeFakeInputSink> open(
        WorkQueue& queue, CommandKey command, Point start, const char* socket = nullptr,
        std::shared_ptr<std::atomic<bool>> delivering = nullptr, HeldReport held = nullptr,
        LayoutQuery layout = nullptr, double timeout = 2.0);
    // Releases every key and button it holds, and waits (bounded) until the compositor
    // has them before disconnecting.
    ~KdeFakeInputSink() override;
    KdeFakeInputSink(const KdeFakeInputSink&) = delete;
    KdeFakeInputSink& operator=(const KdeFakeInputSink&) = delete;

    Point currentLocation() override;
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override;
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override;
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override;
    void postUnicode(KeyDirection direction, std::u16string_view units) override;
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override;

    void setCommandKey(CommandKey command);
    // Sends what is buffered now (the queued flush task does the same).
    void flush();
    // Whether the compositor reported the lock keys' states, and the states it last
    // reported (read from the connection by the queue's watch, or before text).
    bool knowsLocks() const;
    KeyLocks locks() const;

    // What authenticate tells the compositor.
    static constexpr const char* kApplication = "Nivlet";
    static constexpr const char* kReason = "Input from your phone or watch, as a remote control";

    struct Impl;

  private:
    explicit KdeFakeInputSink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
