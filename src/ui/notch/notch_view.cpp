#include "ui/notch/notch_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <iostream>
#include <memory>

#include "ui/common/live_bridge.h"

namespace nivlet {

QQuickItem* makeNotchView(QQmlEngine& engine, LiveBridge& live, NotchMetrics metrics,
                          NotchHome host, QQuickItem* parent, bool animated) {
    QQmlComponent component(&engine, kNotchViewUrl);
    const QVariantMap properties{
        {"live", QVariant::fromValue(&live)},
        {"notchWidth", metrics.width},
        {"notchHeight", metrics.height},
        {"standalone", host == NotchHome::popover},
        {"animated", animated},
    };
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        std::cerr << component.errorString().toStdString();
        return nullptr;
    }
    made.release();
    item->setParentItem(parent);
    item->setParent(parent);
    return item;
}

}  // namespace nivlet
