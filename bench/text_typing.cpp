// How fast text reaches an ordinary X client through the XTest sink, by kind of
// character, and how long a pointer move posted right after a long paste waits.
//
//   bench_text_typing [--chars N]
//
// Prints "RESULT text_<kind> chars_per_s=" for ascii, latin1, cjk and emoji (N characters
// each, 600 by default, posted in 20-unit pieces as the receiver does), the same as
// "text_<kind>_pings" for a client that answers pings (not ascii), and
// "RESULT text_pointer_wait ms=" (a move posted after N CJK characters, until the client
// sees it). Runs its own Xvfb; every wait is bounded.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "platform/linux/epoll_work_queue.h"
#include "platform/x11/x11_sink.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace {

using namespace nivlet;
using test::XRecorder;
using Clock = std::chrono::steady_clock;

std::u16string utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// |n| characters drawn in turn from [first, first + span).
std::u32string run(char32_t first, char32_t span, int n) {
    std::u32string out;
    for (int i = 0; i < n; ++i) out.push_back(first + static_cast<char32_t>(i) % span);
    return out;
}

// Posts |text| on the sink's queue in pieces of at most 20 units, whole characters each.
void post(WorkQueue& queue, X11Sink& sink, const std::u32string& text) {
    queue.post([&sink, text] {
        std::u32string piece;
        for (char32_t c : text) {
            if (utf16(piece + c).size() > 20) {
                const auto units = utf16(piece);
                sink.postUnicode(KeyDirection::down, units);
                sink.postUnicode(KeyDirection::up, units);
                piece.clear();
            }
            piece.push_back(c);
        }
        const auto units = utf16(piece);
        sink.postUnicode(KeyDirection::down, units);
        sink.postUnicode(KeyDirection::up, units);
    });
}

std::size_t typedCount(const std::vector<XRecorder::Event>& events) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.kind == XRecorder::Event::Kind::keyPress && !e.text.empty();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int chars = 600;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--chars") == 0)
            chars = std::max(1, std::atoi(argv[i + 1]));
    std::string why;
    auto xvfb = test::Xvfb::start("1280x720x24", 10, &why);
    if (!xvfb) {
        std::fprintf(stderr, "bench_text_typing: no Xvfb: %s\n", why.c_str());
        return 1;
    }
    auto recorder = XRecorder::open(xvfb->display(), &why);
    if (!recorder) {
        std::fprintf(stderr, "bench_text_typing: no X client: %s\n", why.c_str());
        return 1;
    }
    auto made = EpollWorkQueue::create("Nivlet.pointer");
    EpollWorkQueue& queue = *made;
    std::unique_ptr<X11Sink> sink;
    {
        std::promise<void> opened;
        queue.post([&] {
            sink = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str());
            opened.set_value();
        });
        opened.get_future().wait();
    }
    if (!sink) {
        std::fprintf(stderr, "bench_text_typing: no XTest\n");
        return 1;
    }

    const struct {
        const char* name;
        std::u32string text;
    } kKinds[] = {
        {"ascii", run(U'a', 26, chars)},
        {"latin1", run(0xC0, 0x40, chars)},
        {"cjk", run(0x4E00, 0x5000, chars)},
        {"emoji", run(0x1F600, 0x50, chars)},
    };
    // A client that does not take pings (paced by time), then one that answers them, as
    // toolkit applications do (paced by its answers).
    for (const char* client : {"", "_pings"}) {
        if (*client)
            recorder->takePings(XRecorder::Pings::answered);
        for (const auto& kind : kKinds) {
            if (*client && kind.name == std::string("ascii"))
                continue;
            recorder->events.clear();
            const auto start = Clock::now();
            post(queue, *sink, kind.text);
            const bool all = recorder->waitFor(
                [&](const auto& events) { return typedCount(events) >= kind.text.size(); }, 60);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const std::size_t got = typedCount(recorder->events);
            std::string expected;
            for (char32_t c : kind.text) expected += utf8(c);
            std::printf(
                "RESULT text_%s%s chars_per_s=%.0f chars=%zu typed=%zu complete=%d "
                "exact=%d\n",
                kind.name, client, static_cast<double>(got) / seconds, kind.text.size(), got, all,
                recorder->typed() == expected);
            // Let the bound keycodes rest before the next kind.
            recorder->waitFor([](const auto&) { return false; }, 2.5);
        }
    }

    // A long paste, then a move: how long the move waits.
    recorder->events.clear();
    post(queue, *sink, run(0x5E00, 0x1000, chars));
    const auto moved = Clock::now();
    queue.post([&] {
        sink->postMouse(EventType::mouseMoved, {321, 123}, MouseButton::left, {}, 0);
    });
    recorder->waitFor(
        [](const auto& events) {
            for (const auto& e : events)
                if (e.kind == XRecorder::Event::Kind::motion && e.x == 321 && e.y == 123)
                    return true;
            return false;
        },
        60);
    std::printf("RESULT text_pointer_wait ms=%.1f\n",
                std::chrono::duration<double, std::milli>(Clock::now() - moved).count());
    recorder->waitFor([&](const auto& events) { return typedCount(events) >= std::size_t(chars); },
                      60);

    std::promise<void> closed;
    queue.post([&] {
        sink.reset();
        closed.set_value();
    });
    closed.get_future().wait();
    return 0;
}
