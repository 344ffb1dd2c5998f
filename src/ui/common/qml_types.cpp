/*
 * Puts the C++ types into one QML module, Nivlet 1.0: singletons built by factories, items QML
 * creates itself, and a bridge it cannot create.
 */
#include "ui/common/qml_types.h"

#include <QQmlEngine>

#include "ui/common/live_bridge.h"
#include "ui/common/palette.h"
#include "ui/common/trail_mark.h"
#include "ui/notch/notch_items.h"

namespace nivlet {

void registerQmlTypes() {
    // The lambda runs only when this static is initialised, so later calls register nothing twice.
    static const bool done = [] {
        const char* uri = "Nivlet";
        // Each engine calls the factory for its own instance and then owns it, so it must return a
        // new object.
        qmlRegisterSingletonType<PaletteObject>(
            uri, 1, 0, "NivletPalette",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new PaletteObject; });
        // QML can name this type, but trying to create one fails with this message.
        qmlRegisterUncreatableType<LiveBridge>(uri, 1, 0, "LiveBridge",
                                               "LiveBridge is made in C++ around the one Live");
        qmlRegisterType<TrailMarkItem>(uri, 1, 0, "TrailMark");
        qmlRegisterType<SymbolItem>(uri, 1, 0, "Symbol");
        // The notch view's own.
        qmlRegisterType<NotchShapeItem>(uri, 1, 0, "NotchShape");
        qmlRegisterType<ScreenMapItem>(uri, 1, 0, "ScreenMap");
        qmlRegisterSingletonType<NotchLayoutObject>(
            uri, 1, 0, "NotchLayout",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new NotchLayoutObject; });
        qmlRegisterSingletonType<FormatObject>(
            uri, 1, 0, "Format",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new FormatObject; });
        return true;
    }();
    (void)done;
}

}  // namespace nivlet
