#include "platform/qt/qt_live_platform.h"

#include "platform/qt/qt_platform.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QScreen>

namespace nivlet {

namespace {

constexpr const char* kIdProperty = "nivletScreenId";

// A screen keeps its id for its life; a new QScreen at a reused address gets a new one.
int idOf(QScreen* screen) {
    // Ids start at 1, because a screen without the property reads as 0 in qscreen() and must not
    // match a real id.
    static int next = 1;
    QVariant id = screen->property(kIdProperty);
    if (!id.isValid()) {
        id = next++;
        screen->setProperty(kIdProperty, id);
    }
    return id.toInt();
}

std::vector<QScreen*> orderedScreens() {
    std::vector<QScreen*> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        out.push_back(primary);
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != primary)
            out.push_back(s);
    }
    return out;
}

}  // namespace

// Destroying the context cuts the connections and drops queued calls, so the lambdas can hold a
// plain this. The context is declared after changed and so is destroyed before it.
struct QtLivePlatform::Watcher {
    explicit Watcher(std::function<void()> f) : changed(std::move(f)) {}
    void later() {
        QMetaObject::invokeMethod(
            &context, [this] { changed(); }, Qt::QueuedConnection);
    }
    void follow(QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &context, [this] { later(); });
    }

    std::function<void()> changed;
    QObject context;  // owns the connections and the queued calls
};

QtLivePlatform::QtLivePlatform(Defaults& defaults, std::function<bool()> trusted)
    : defaults_(defaults), trusted_(std::move(trusted)) {}

QtLivePlatform::~QtLivePlatform() = default;

std::vector<Screen> QtLivePlatform::screens() {
    // A declared notch has no panel to show on a Wayland compositor: the tray is home.
    const auto declared = qtOnWayland() ? std::nullopt : readNotchDeclaration(defaults_);
    std::vector<Screen> out;
    const auto qscreens = orderedScreens();
    for (std::size_t i = 0; i < qscreens.size(); ++i) {
        QScreen* q = qscreens[i];
        const QRect g = q->geometry();
        Screen s{idOf(q),
                 Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}};
        if (declared && (declared->screen == q->name().toStdString() ||
                         (declared->screen == "primary" && i == 0)))
            s = withNotch(s, declared->width, declared->height);
        out.push_back(s);
    }
    return out;
}

QScreen* QtLivePlatform::qscreen(int id) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->property(kIdProperty).toInt() == id)
            return s;
    }
    return nullptr;
}

double QtLivePlatform::reservedTop(int id) {
    const QScreen* s = qscreen(id);
    return s ? double(s->availableGeometry().top() - s->geometry().top()) : 0.0;
}

Subscription QtLivePlatform::watchScreens(std::function<void()> changed) {
    auto watcher = std::make_shared<Watcher>(std::move(changed));
    // The connections capture the plain pointer. A shared one would sit in connections that the
    // watcher's own context keeps, and the watcher would hold itself alive.
    Watcher* w = watcher.get();
    auto* app = qGuiApp;
    if (app) {
        QObject::connect(app, &QGuiApplication::screenAdded, &w->context, [w](QScreen* s) {
            w->follow(s);
            w->later();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &w->context, [w] { w->later(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &w->context,
                         [w] { w->later(); });
        for (QScreen* s : QGuiApplication::screens()) w->follow(s);
    }
    // The list holds weak references only, so the returned Subscription decides how long a watcher
    // lives. Dead entries are cleared whenever a new one is added.
    std::erase_if(watchers_, [](const auto& weak) { return weak.expired(); });
    watchers_.push_back(watcher);
    return Subscription(watcher);
}

bool QtLivePlatform::trusted() {
    return trusted_ && trusted_();
}

// The callbacks are queued, so none of them runs inside this call.
void QtLivePlatform::declarationChanged() {
    for (const auto& weak : watchers_) {
        if (auto w = weak.lock())
            w->later();
    }
}

}  // namespace nivlet
