#include "ui/menubar/host_click.h"

#include <QDBusMessage>
#include <QVariant>

// QtDBus's spy hook (exported, in its private header): it sees each incoming method call
// on the main thread before the object it is for does. The toolkit's tray icon offers no
// other way to Activate's arguments.
void qDBusAddSpyHook(void (*)(const QDBusMessage&));

namespace nivlet {

namespace {

std::optional<Point>& lastClick() {
    static std::optional<Point> click;
    return click;
}

void spy(const QDBusMessage& message) {
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != QLatin1String("org.kde.StatusNotifierItem") ||
        message.member() != QLatin1String("Activate"))
        return;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2 || args[0].typeId() != QMetaType::Int ||
        args[1].typeId() != QMetaType::Int)
        return;
    const int x = args[0].toInt(), y = args[1].toInt();
    if (x == 0 && y == 0)
        lastClick().reset();
    else
        lastClick() = Point{double(x), double(y)};
}

}  // namespace

void watchHostClicks() {
    static bool added = false;
    if (added)
        return;
    added = true;
    qDBusAddSpyHook(spy);
}

std::optional<Point> takeHostClick() {
    auto click = lastClick();
    lastClick().reset();
    return click;
}

}  // namespace nivlet
