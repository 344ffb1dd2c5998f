#include "platform/portal/portal_sink.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "input/code_points.h"

namespace nivlet {

namespace {

// The line names at most this many of the characters.
constexpr std::size_t kNamed = 8;

Point startPoint(const PortalSession& session) {
    const auto& streams = session.status().grant.streams;
    if (streams.empty())
        return Point{};
    const Rect& r = streams.front().bounds;
    return Point{r.midX(), r.midY()};
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

}  // namespace

PortalSink::PortalSink(WorkQueue& queue, CommandKey command, std::shared_ptr<PortalSession> session,
                       std::unique_ptr<SeatKeymap> keymap, Say say)
    : queue_(queue),
      session_(std::move(session)),
      keymap_(std::move(keymap)),
      say_(std::move(say)),
      events_(command, startPoint(*session_)),
      location_(startPoint(*session_)) {}

PortalSink::~PortalSink() {
    NIVLET_ASSERT_ON(queue_);
    send(events_.releaseAll(), false);
}

Point PortalSink::currentLocation() {
    NIVLET_ASSERT_ON(queue_);
    const auto& streams = session_->status().grant.streams;
    // Relative steps go from where the translation last put the cursor.
    if (streams.empty())
        return events_.location();
    // The portal cannot tell where the pointer is: until we aim it, take the first
    // stream's centre.
    if (!aimed_)
        return Point{streams.front().bounds.midX(), streams.front().bounds.midY()};
    return location_;
}

void PortalSink::aimAt(Point p) {
    const auto& streams = session_->status().grant.streams;
    if (const PortalStream* s = streamFor(streams, p)) {
        // The portal refuses a point outside the stream: keep to its last whole point.
        const Rect& r = s->bounds;
        const double x = std::clamp(p.x, r.minX(), r.maxX() - 1);
        const double y = std::clamp(p.y, r.minY(), r.maxY() - 1);
        session_->motionAbsolute(s->node, x - r.x, y - r.y);
        location_ = Point{x, y};
        aimed_ = true;
    }
}

void PortalSink::send(const InputEvents& events, bool relative) {
    double dx = 0, dy = 0;
    for (const auto& e : events) {
        switch (e.type) {
            case EV_KEY:
                if (e.code == BTN_LEFT || e.code == BTN_RIGHT)
                    session_->button(e.code, e.value != 0);
                else
                    session_->keycode(e.code, e.value != 0);
                break;
            case EV_REL:
                if (e.code == REL_X)
                    dx += e.value;
                else if (e.code == REL_Y)
                    dy += e.value;
                else if (e.code == REL_WHEEL)
                    session_->axisDiscrete(0, -e.value);  // the portal's positive is down
                else if (e.code == REL_HWHEEL)
                    session_->axisDiscrete(1, e.value);
                break;
            case EV_SYN:
                if (relative && (dx != 0 || dy != 0))
                    session_->motionRelative(dx, dy);
                dx = dy = 0;
                break;
            default:
                break;
        }
    }
}

void PortalSink::batch() {
    if (flushQueued_)
        return;
    flushQueued_ = true;
    queue_.post([this, token = std::weak_ptr<int>(alive_)] {
        if (token.lock())
            flush();
    });
}

void PortalSink::flush() {
    NIVLET_ASSERT_ON(queue_);
    flushQueued_ = false;
    send(events_.endBatch(), false);
    if (!dropped_.empty()) {
        if (say_)
            say_(droppedLine(dropped_));
        dropped_.clear();
    }
}

void PortalSink::postMouse(EventType type, Point location, MouseButton, MouseFields,
                           EventFlags heldFlags) {
    NIVLET_ASSERT_ON(queue_);
    const InputEvents events = events_.mouse(type, location, heldFlags);
    if (session_->status().grant.streams.empty()) {
        send(events, true);
    } else {
        if (location != location_ || !aimed_)
            aimAt(location);
        send(events, false);
    }
    batch();
}

void PortalSink::postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.scroll(vertical, horizontal, heldFlags), false);
    batch();
}

void PortalSink::postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                         std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.key(keyCode, direction, flags, type, autorepeat), false);
    batch();
}

void PortalSink::postUnicode(KeyDirection direction, std::u16string_view units) {
    NIVLET_ASSERT_ON(queue_);
    if (direction != KeyDirection::down)
        return;
    const LayoutKeysyms* layout = keymap_ ? keymap_->layout() : nullptr;
    for (char32_t c : codePoints(units)) {
        const auto sym = LayoutKeysyms::keysymFor(c);
        bool typed = false;
        if (sym) {
            typed = layout ? layout->types(*sym)
                           : (c == U'\n' || c == U'\r' || c == U'\t' || (c >= 0x20 && c < 0x7f));
        }
        if (!typed) {
            if (c >= 0x20)
                dropped_ += c;
            continue;
        }
        session_->keysym(*sym, true);
        session_->keysym(*sym, false);
    }
    batch();
}

void PortalSink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                   std::int64_t) {
    NIVLET_ASSERT_ON(queue_);
    send(events_.systemDefined(flags, subtype, data1), false);
    batch();
}

std::string PortalSink::droppedLine(const std::u32string& dropped) {
    std::string line = "The keyboard layout cannot type " + std::to_string(dropped.size()) +
                       (dropped.size() == 1 ? " character" : " characters") +
                       " of the text, left out:";
    for (std::size_t i = 0; i < dropped.size() && i < kNamed; ++i) {
        line += ' ';
        appendUtf8(line, dropped[i]);
    }
    if (dropped.size() > kNamed)
        line += " …";
    return line;
}

}  // namespace nivlet
