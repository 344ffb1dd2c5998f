#include "platform/qt_x11/x11_pointer_probe.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <functional>

#include "platform/x11/x11_pointer_watch.h"
#include "ui/notch/notch_panel_window.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace nivlet {

namespace {
// On a connection of its own: a reply on the toolkit's connection would also wake the
// toolkit's event reader thread, twenty times a second. While armed, the connection's raw
// pointer events wake hover tracking; otherwise none are selected, so a moving pointer
// costs nothing beyond the polls. A pointer that is warped (xdotool, another remote tool)
// sends no raw events: while armed, a look four times a second catches it.
class X11PointerProbe final : public PointerProbe, public PointerActivity {
  public:
    X11PointerProbe(std::unique_ptr<X11PointerWatch> watch, PointerWakes wakes)
        : watch_(std::move(watch)) {
        if (wakes == PointerWakes::rawEvents && watch_->canListen()) {
            notifier_ = std::make_unique<QSocketNotifier>(watch_->fd(), QSocketNotifier::Read);
            notifier_->setEnabled(false);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { passOnActivity(); });
            warpCheck_.setInterval(kWarpCheckMs);
            QObject::connect(&warpCheck_, &QTimer::timeout, &warpCheck_, [this] { checkWarp(); });
        }
    }
    ~X11PointerProbe() override { notifier_.reset(); }

    std::optional<Sample> sample() override {
        const auto state = watch_->query();
        lastSeen_ = state;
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
        warpCheck_.start();
    }
    void disarm() override {
        wake_ = nullptr;
        warpCheck_.stop();
        if (notifier_)
            notifier_->setEnabled(false);
        watch_->listen(false);
    }

  private:
    static constexpr int kWarpCheckMs = 250;

    void checkWarp() {
        if (!wake_)
            return;
        const auto state = watch_->query();
        passOnActivity();
        if (wake_ && state != lastSeen_) {
            lastSeen_ = state;
            const auto wake = wake_;
            wake();
        }
    }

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
    QTimer warpCheck_;
    std::optional<PointerReading> lastSeen_;  // the last look's answer
};

}  // namespace

std::unique_ptr<PointerProbe> makePointerProbe(PointerWakes wakes) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->display()) {
        if (auto watch = X11PointerWatch::open(DisplayString(x11->display())))
            return std::make_unique<X11PointerProbe>(std::move(watch), wakes);
    }
    return std::make_unique<QtPointerProbe>();
}

}  // namespace nivlet
