#include "ui/windows/window_types.h"

#include <QQmlEngine>

#include "ui/windows/guide_model.h"
#include "ui/windows/qr_code_item.h"

namespace nivlet {

QQmlEngine& windowsEngine() {
    // Lives until the process ends, like every window owner.
    static QQmlEngine* engine = [] {
        qmlRegisterType<QrCodeItem>("Nivlet.Windows", 1, 0, "QrCode");
        qmlRegisterUncreatableType<GuideModel>("Nivlet.Windows", 1, 0, "GuideModel",
                                               "made by the guide's controller");
        qmlRegisterUncreatableType<GuideHome>("Nivlet.Windows", 1, 0, "GuideHome", "an enum");
        return new QQmlEngine;
    }();
    return *engine;
}

}  // namespace nivlet
