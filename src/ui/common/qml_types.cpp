#include "ui/common/qml_types.h"

#include <QQmlEngine>

#include "platform/qt/live_bridge.h"
#include "ui/common/palette.h"
#include "ui/common/trail_mark.h"

namespace nivlet {

void registerQmlTypes() {
    static const bool done = [] {
        const char* uri = "Nivlet";
        qmlRegisterSingletonType<PaletteObject>(
            uri, 1, 0, "Palette",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new PaletteObject; });
        qmlRegisterUncreatableType<LiveBridge>(uri, 1, 0, "LiveBridge",
                                               "LiveBridge is made in C++ around the one Live");
        qmlRegisterType<TrailMarkItem>(uri, 1, 0, "TrailMark");
        return true;
    }();
    (void)done;
}

}  // namespace nivlet
