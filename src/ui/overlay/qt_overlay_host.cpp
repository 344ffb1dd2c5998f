/*
 * Lists Qt's screens as rectangles, reports when they change, builds overlay windows on them and
 * paces their frames with a timer. The index given to makePanel() counts in the order of
 * QGuiApplication::screens(), the same order screens() returns, so a list fetched before a screen
 * change may no longer match. Watching and refreshing each return an object that ends its
 * callbacks when it goes.
 */
#include "ui/overlay/qt_overlay_host.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "ui/overlay/overlay_window.h"

namespace nivlet {

namespace {

class TimerRefresh final : public Cancelable {
  public:
    TimerRefresh(int intervalMs, std::function<void()> frame) : timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(intervalMs);
        // The timer is also the connection's context, so the stored callback is released together
        // with it.
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(frame));
        timer_->start();
    }
    ~TimerRefresh() override { cancel(); }
    // The frame itself may cancel: the timer goes once its signal has returned.
    void cancel() override {
        if (!timer_)
            return;
        // Deletion waits for the event loop; stopping first keeps another frame from firing in
        // between.
        timer_->stop();
        timer_->deleteLater();
        // Null marks it cancelled, so the destructor's own cancel() after an explicit one does
        // nothing.
        timer_ = nullptr;
    }

  private:
    QTimer* timer_;
};

}  // namespace

QtOverlayHost::QtOverlayHost(Deps deps) : deps_(std::move(deps)) {}

QtOverlayHost::~QtOverlayHost() = default;

std::vector<Rect> QtOverlayHost::screens() {
    std::vector<Rect> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        out.push_back({double(g.x()), double(g.y()), double(g.width()), double(g.height())});
    }
    return out;
}

Subscription QtOverlayHost::watchScreens(std::function<void()> changed) {
    auto context = std::make_shared<QObject>();
    auto notify = std::make_shared<std::function<void()>>(std::move(changed));
    // Captured raw on purpose: a shared pointer stored inside a connection would keep its own
    // context alive, and dropping the Subscription would not disconnect anything.
    QObject* ctx = context.get();
    auto watchOne = [ctx, notify](QScreen* s) {
        QObject::connect(
            s, &QScreen::geometryChanged, ctx, [notify] { (*notify)(); }, Qt::QueuedConnection);
    };
    for (QScreen* s : QGuiApplication::screens()) watchOne(s);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QObject::connect(
        app, &QGuiApplication::screenAdded, ctx,
        [watchOne, notify](QScreen* s) {
            // A screen that arrives later needs its own geometry connection, or its resizes would
            // go unreported.
            watchOne(s);
            (*notify)();
        },
        Qt::QueuedConnection);
    QObject::connect(
        app, &QGuiApplication::screenRemoved, ctx, [notify] { (*notify)(); }, Qt::QueuedConnection);
    return Subscription(std::move(context));
}

std::unique_ptr<OverlayPanel> QtOverlayHost::makePanel(std::size_t index, const Rect& frame) {
    if (deps_.canBeTransparent && !deps_.canBeTransparent())
        return nullptr;
    const auto list = QGuiApplication::screens();
    // An index past the end gives a null screen; the window is still made, with the frame it was
    // given.
    QScreen* screen = index < std::size_t(list.size()) ? list[qsizetype(index)] : nullptr;
    const QRect rect(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
    return std::make_unique<OverlayWindow>(screen, rect, deps_.prepare);
}

int QtOverlayHost::intervalMs(double hertz) {
    // Written as a negation so that NaN also falls back to 60, as do 0 and negative rates.
    if (!(hertz >= 1 && hertz <= 1000))
        hertz = 60;
    // Rounds down, so frames come slightly faster than the screen: 60 Hz gives 16.67, hence 16 ms,
    // and 144 Hz gives 6.
    return std::max(1, int(std::floor(1000 / hertz)));
}

std::unique_ptr<Cancelable> QtOverlayHost::refresh(OverlayPanel& first,
                                                   std::function<void()> frame) {
    double hertz = 60;
    if (auto* window = dynamic_cast<OverlayWindow*>(&first); window && window->screen())
        hertz = window->screen()->refreshRate();
    return std::make_unique<TimerRefresh>(intervalMs(hertz), std::move(frame));
}

}  // namespace nivlet
