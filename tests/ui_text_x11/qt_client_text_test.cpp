// Text typed through the XTest sink as a Qt application reads it (xcb, xkbcommon): such
// a client reloads its whole key map after each change, so it reads spare keycodes later
// than a plain Xlib one, and answers pings. Real time throughout: the sink on its own
// queue, the application on this thread, which may fall behind as it likes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "platform/linux/epoll_work_queue.h"
#include "platform/x11/x11_sink.h"
#include "support/private_bus.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using Clock = std::chrono::steady_clock;

// Processes Qt's events until |done| holds, at most |seconds|.
bool processUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(QtClientText, PacedTextArrivesExactlyInAQtWindow) {
    std::string why;
    auto xvfb = test::Xvfb::start("1280x720x24", 10, &why);
    if (!xvfb)
        GTEST_SKIP() << "Xvfb cannot start here: " << why;
    // A session bus of its own: the application talks to one at start.
    static PrivateBus bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    test::qtApp();

    QLineEdit edit;
    edit.resize(900, 60);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(processUntil([&] { return edit.hasFocus() && edit.isActiveWindow(); }, 10));

    // Far more distinct characters than there are spare slots: rounds of rebinding, and
    // a few outside the basic plane.
    std::u16string text;
    for (char16_t c = u'\u4e00'; c < u'\u4e00' + 400; ++c) text.push_back(c);
    text += u"\U0001F600\U0001F680\U0001F44D";
    const QString expected = QString::fromStdU16String(text);
    auto made = EpollWorkQueue::create("Nivlet.pointer");
    ASSERT_TRUE(made);
    EpollWorkQueue& queue = *made;
    std::unique_ptr<X11Sink> sink;
    std::promise<bool> opened;
    queue.post([&] {
        sink = X11Sink::open(queue, CommandKey::control, xvfb->display().c_str());
        if (sink) {
            for (std::size_t i = 0; i < text.size(); i += 20) {
                const auto piece = std::u16string_view(text).substr(i, 20);
                sink->postUnicode(KeyDirection::down, piece);
                sink->postUnicode(KeyDirection::up, piece);
            }
        }
        opened.set_value(sink != nullptr);
    });
    auto ready = opened.get_future();
    ASSERT_TRUE(processUntil(
        [&] { return ready.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
    ASSERT_TRUE(ready.get());
    processUntil([&] { return edit.text().size() >= expected.size(); }, 30);
    EXPECT_EQ(edit.text().toStdString(), expected.toStdString());

    std::promise<void> closed;
    queue.post([&] {
        sink.reset();
        closed.set_value();
    });
    closed.get_future().wait();
}

}  // namespace
}  // namespace nivlet
