#include "ui/notch/notch_panel_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QSurfaceFormat>
#include <cmath>

#include "platform/x11/x11_panel.h"
#include "platform/x11/x11_pointer_watch.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace nivlet {

namespace {
// Qt's xcb plugin reads this window property when it creates the native window and sets
// _NET_WM_WINDOW_TYPE from it; 0x4 is its value for a dock.
constexpr char kXcbWindowType[] = "_q_xcb_wm_window_type";
constexpr int kXcbDock = 0x000004;

_XDisplay* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

double pixelRatio(const QWindow* window) {
    return window ? window->devicePixelRatio() : qGuiApp->devicePixelRatio();
}
}  // namespace

QtPanelWindow::QtPanelWindow(ViewFactory makeView)
    : makeView_(std::move(makeView)),
      window_(std::make_unique<QQuickWindow>()),
      x11_(x11Display()) {
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8);
    window_->setFormat(format);
    window_->setColor(Qt::transparent);
    window_->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                      Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                      (x11_ ? Qt::Window : Qt::WindowTransparentForInput | Qt::Tool));
    window_->setTitle(QStringLiteral("Nivlet"));
    window_->resize(int(kPanelWidth), int(kPanelHeight));
    if (x11_) {
        window_->setProperty(kXcbWindowType, kXcbDock);
        window_->create();
        keepOnEveryWorkspace(x11_, window_->winId());
        setInputArea(x11_, window_->winId(), {});
    }
}

QtPanelWindow::~QtPanelWindow() {
    delete view_;
}

void QtPanelWindow::setFrame(const Rect& frame) {
    window_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                         int(std::lround(frame.width)), int(std::lround(frame.height)));
}

Rect QtPanelWindow::frame() const {
    const QRect g = window_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void QtPanelWindow::show() {
    window_->show();
    window_->raise();
}

void QtPanelWindow::hide() {
    window_->hide();
}

void QtPanelWindow::acceptInput(std::optional<Rect> area) {
    if (x11_) {
        const double k = pixelRatio(window_.get());
        std::vector<Rect> areas;
        if (area)
            areas.push_back({area->x * k, area->y * k, area->width * k, area->height * k});
        setInputArea(x11_, window_->winId(), areas);
        return;
    }
    // Elsewhere the whole window takes or ignores clicks.
    window_->setFlag(Qt::WindowTransparentForInput, !area.has_value());
}

void QtPanelWindow::showView(NotchMetrics metrics) {
    delete view_;
    view_ = makeView_ ? makeView_(metrics, window_->contentItem()) : nullptr;
    if (!view_)
        return;
    view_->setParentItem(window_->contentItem());
    QObject::connect(view_, &QQuickItem::widthChanged, view_, [this] { centreView(); });
    centreView();
}

void QtPanelWindow::centreView() {
    // The view grows downwards and equally to both sides from the top centre.
    view_->setPosition({(kPanelWidth - view_->width()) / 2, 0});
}

namespace {
// On a connection of its own: a reply on the toolkit's connection would also wake the
// toolkit's event reader thread, twenty times a second. While armed, the connection's raw
// pointer events wake hover tracking; otherwise none are selected, so a moving pointer
// costs nothing beyond the polls.
class X11PointerProbe final : public PointerProbe, public PointerActivity {
  public:
    X11PointerProbe(std::unique_ptr<X11PointerWatch> watch, PointerWakes wakes)
        : watch_(std::move(watch)) {
        if (wakes == PointerWakes::rawEvents && watch_->canListen()) {
            notifier_ = std::make_unique<QSocketNotifier>(watch_->fd(), QSocketNotifier::Read);
            notifier_->setEnabled(false);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { passOnActivity(); });
        }
    }
    ~X11PointerProbe() override { notifier_.reset(); }

    std::optional<Sample> sample() override {
        const auto state = watch_->query();
        passOnActivity();
        if (!state)
            return std::nullopt;
        // Qt scales the desktop by one factor on X11; its coordinates are pixels over it.
        const double k = qGuiApp->devicePixelRatio();
        return Sample{{std::floor(state->position.x / k), std::floor(state->position.y / k)},
                      state->anyButton};
    }
    PointerActivity* activity() override { return notifier_ ? this : nullptr; }

    void arm(std::function<void()> wake) override {
        watch_->takeActivity();  // from before: the caller has looked since
        wake_ = std::move(wake);
        watch_->listen(true);
        notifier_->setEnabled(true);
    }
    void disarm() override {
        wake_ = nullptr;
        if (notifier_)
            notifier_->setEnabled(false);
        watch_->listen(false);
    }

  private:
    void passOnActivity() {
        if (!wake_ || !watch_->takeActivity())
            return;
        // The wake-up may disarm, which drops wake_.
        const auto wake = wake_;
        wake();
    }

    std::unique_ptr<X11PointerWatch> watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> wake_;
};

// Without X the toolkit's cursor position; it knows only of buttons held over its own
// windows, which is what the held-button rule needs.
class QtPointerProbe final : public PointerProbe {
  public:
    std::optional<Sample> sample() override {
        const QPoint p = QCursor::pos();
        return Sample{{double(p.x()), double(p.y())},
                      QGuiApplication::mouseButtons() != Qt::NoButton};
    }
};
}  // namespace

std::unique_ptr<PointerProbe> makePointerProbe(PointerWakes wakes) {
    if (x11Display()) {
        if (auto watch = X11PointerWatch::open(DisplayString(x11Display())))
            return std::make_unique<X11PointerProbe>(std::move(watch), wakes);
    }
    return std::make_unique<QtPointerProbe>();
}

}  // namespace nivlet
