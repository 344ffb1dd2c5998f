#include "ui/notch/notch_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <iostream>
#include <memory>

#include "ui/common/live_bridge.h"

// The modules' generated registrations (qt_add_qml_module without a plugin). Referring
// to them here keeps them, with the types they register, in every program that loads the
// view; a program without views is spared them.
void qml_register_types_Nivlet_Common();
void qml_register_types_Nivlet_Notch();

namespace nivlet {

namespace {
[[gnu::used]] void (*const kModules[])() = {&qml_register_types_Nivlet_Common,
                                            &qml_register_types_Nivlet_Notch};
}  // namespace

const QUrl kNotchViewUrl{QStringLiteral("qrc:/qt-project.org/imports/Nivlet/Notch/NotchView.qml")};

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
    // Owns the object until the cast succeeds, so a root that is not a QQuickItem is deleted on
    // the error path.
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        std::cerr << component.errorString().toStdString();
        return nullptr;
    }
    made.release();
    item->setParentItem(parent);
    // setParentItem only places the item in the scene; this makes the parent own it.
    item->setParent(parent);
    return item;
}

}  // namespace nivlet
