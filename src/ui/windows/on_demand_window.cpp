#include "ui/windows/on_demand_window.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>

// The modules' generated registrations (qt_add_qml_module without a plugin). Referring to
// them here keeps them, with the types they register, in every program that builds a
// window.
void qml_register_types_Nivlet_Common();
void qml_register_types_Nivlet_Windows();

namespace nivlet {

namespace {

[[gnu::used]] void (*const kModules[])() = {&qml_register_types_Nivlet_Common,
                                            &qml_register_types_Nivlet_Windows};

// Builds the window of |qmlUrl| with |model| as its property |property|, in |engine| (made
// on first use). The window then owns the model. Null (the model deleted, one warning
// naming |what|) when the view does not load.
QQuickWindow* buildWindow(std::unique_ptr<QQmlEngine>& engine, const char* qmlUrl,
                          const char* property, QObject* model, const char* what) {
    if (!engine)
        engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(engine.get(), QUrl(QString::fromUtf8(qmlUrl)));
    QObject* object = component.isReady()
                          ? component.createWithInitialProperties(QVariantMap{
                                {QString::fromUtf8(property), QVariant::fromValue(model)}})
                          : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning("%s window: %s", what, qPrintable(component.errorString()));
        delete object;
        delete model;
        return nullptr;
    }
    model->setParent(window);
    return window;
}

}  // namespace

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
