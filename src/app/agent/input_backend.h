#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "base/work_queue.h"
#include "input/displays.h"
#include "input/event_sink.h"
#include "input/input_timing.h"
#include "input/key_codes.h"
#include "input/null_sink.h"
#include "platform/linux/input_access.h"
#include "platform/x11/x_guardian.h"

namespace nivlet {

// Where synthetic input goes on this machine, and the displays it is aimed at.
struct InputBackend {
    // x11 and uinput as planInputBackend says; the compositor's own ways on Wayland as
    // chooseInputWay says.
    enum class Kind { x11, uinput, wlroots, kdeFakeInput, portal, none };
    Kind kind = Kind::none;
    // On a Wayland session, the start-up line that names the way in; empty elsewhere.
    std::string line;
    // Makes the sink on the receiver's queue, where it lives (an X connection belongs to
    // the thread that uses it). Null, or a null result, posts nothing.
    std::function<std::unique_ptr<EventSink>(WorkQueue&)> makeSink;
    std::unique_ptr<DisplaySource> displays;
    // Starts calling |changed| (on any thread) after each display change; empty when the
    // displays never change.
    std::function<void(std::function<void()> changed)> watchDisplays;
    // Key repeat timing as the display server has it.
    InputTiming timing;
    // The trust query: can this process post input to the session's windows? Asked again
    // by Live's poll.
    std::function<bool()> trusted;
    // The line start-up prints when trusted() is false.
    const char* accessHint = nullptr;
    // Asks the user again for access that was refused or ended (from the guide); empty
    // where access is not asked for.
    std::function<void()> askAgain;
    // Start-up calls it once, on the main thread, before the sink is made: where the way
    // in keeps what it needs across runs. Empty when it keeps nothing.
    std::function<void(Defaults&, MainQueue&)> keepSettings;
};

// The start-up hint when this process cannot post input, in the words for its session.
inline constexpr char kInputAccessHint[] =
    "Grant input access to Nivlet (run it in an X session with XTest, or give your user "
    "write access to /dev/uinput), then reopen it.";
inline constexpr char kWaylandInputAccessHint[] =
    "Grant input access to Nivlet (this is a Wayland session, where only /dev/uinput "
    "reaches its windows: give your user write access to /dev/uinput), then reopen it.";

// Which backend serves a session, whether that counts as being able to post input, and
// the hint's wording. On Wayland, XTest reaches Xwayland's clients alone: uinput comes
// first, and XTest is only a fallback that does not count. Elsewhere XTest comes first.
struct InputPlan {
    InputBackend::Kind kind = InputBackend::Kind::none;
    bool trusted = false;
    const char* accessHint = kInputAccessHint;
    friend bool operator==(const InputPlan& a, const InputPlan& b) {
        return a.kind == b.kind && a.trusted == b.trusted &&
               std::string_view(a.accessHint) == b.accessHint;
    }
};
InputPlan planInputBackend(SessionKind session, bool xTest, bool uinputWritable);

// The backend planInputBackend picks for this session (from the environment), else a
// sink that posts nothing; the displays are the X display's when one opens, else one of
// a default size. |displayName| null: $DISPLAY.
// |command| is what the Command key acts as. |guardian| (see XGuardian), when given,
// hears what the X sink holds down; it must outlive the sink.
InputBackend chooseInputBackend(const char* displayName = nullptr,
                                CommandKey command = CommandKey::control,
                                XHeldInputWatcher* guardian = nullptr);

// What the guardian (XGuardian::start) stands guard for besides X displays: the presses of
// KDE's fake input, which KWin keeps down after their client is gone.
std::vector<GuardedWay> guardedWays();

// The receiver's sink, made and destroyed on the receiver's queue: open() queues the
// making of the real sink, so that it exists before any task queued after it runs; until
// then, and when there is none, nothing is posted. Used only on that queue after open().
class QueueBoundSink final : public EventSink {
  public:
    void open(WorkQueue& queue, std::function<std::unique_ptr<EventSink>(WorkQueue&)> make);
    // Destroys the real sink; call on the queue.
    void close() { inner_.reset(); }

    Point currentLocation() override { return target().currentLocation(); }
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override {
        target().postMouse(type, location, button, fields, heldFlags);
    }
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override {
        target().postScroll(vertical, horizontal, heldFlags);
    }
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override {
        target().postKey(keyCode, direction, flags, type, autorepeat);
    }
    void postUnicode(KeyDirection direction, std::u16string_view units) override {
        target().postUnicode(direction, units);
    }
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override {
        target().postSystemDefined(flags, subtype, data1, data2);
    }

  private:
    EventSink& target() { return inner_ ? *inner_ : static_cast<EventSink&>(none_); }

    std::unique_ptr<EventSink> inner_;
    NullSink none_;
};

// One display of a fixed size, for a machine whose displays we cannot ask.
class FixedDisplaySource final : public DisplaySource {
  public:
    explicit FixedDisplaySource(Rect bounds = Rect{0, 0, 1920, 1080}) : bounds_(bounds) {}
    std::vector<Rect> activeDisplays() override { return {bounds_}; }
    Rect mainDisplay() override { return bounds_; }

  private:
    Rect bounds_;
};

}  // namespace nivlet
