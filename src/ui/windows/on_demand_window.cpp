#include "ui/windows/on_demand_window.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

#include "ui/windows/window_types.h"

namespace nivlet {

OnDemandWindow::OnDemandWindow(MainQueue& main) : main_(main) {}

OnDemandWindow::~OnDemandWindow() {
    QObject::disconnect(hidden_);
    tick_.reset();
    delete window_.data();
    delete model_.data();
    engine_.reset();
}

bool OnDemandWindow::build(const char* qmlUrl, const char* property, QObject* model,
                           const char* what, double pollInterval, std::function<void()> poll) {
    auto* window = buildWindow(engine_, qmlUrl, property, model, what);
    if (!window)
        return false;
    window_ = window;
    model_ = model;
    // However it closes (its own button, Ctrl+W, the title bar), a hidden window is a
    // closed one.
    hidden_ = QObject::connect(window, &QWindow::visibleChanged, window, [this](bool visible) {
        if (!visible)
            drop();
    });
    tick_ = main_.repeat(pollInterval, std::move(poll));
    return true;
}

void OnDemandWindow::present() {
    if (!window_)
        return;
    // What the desktop's panels leave of the screen: the window sizes and places itself in
    // it (a small screen, a bar at the top).
    if (const QScreen* screen = window_->screen())
        window_->setProperty("area", QRectF(screen->availableGeometry()));
    window_->show();
    // Offscreen (tests, shots) there is no stacking to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window_->raise();
    window_->requestActivate();
}

void OnDemandWindow::close() {
    if (window_)
        window_->close();
}

void OnDemandWindow::drop() {
    // Everything goes with the window: the view, its state and its tick.
    QObject::disconnect(hidden_);
    tick_.reset();
    if (window_)
        window_->deleteLater();
    window_.clear();
    model_.clear();
}

}  // namespace nivlet
