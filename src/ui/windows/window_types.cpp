#include "ui/windows/window_types.h"

#include <QQmlEngine>
#include <mutex>

#include "ui/windows/guide_model.h"
#include "ui/windows/qr_code_item.h"
#include "ui/windows/settings_model.h"

namespace nivlet {

void registerWindowTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<QrCodeItem>("Nivlet.Windows", 1, 0, "QrCode");
        qmlRegisterUncreatableType<GuideModel>("Nivlet.Windows", 1, 0, "GuideModel",
                                               "made by the guide's controller");
        qmlRegisterUncreatableType<SettingsModel>("Nivlet.Windows", 1, 0, "SettingsModel",
                                                  "made by the settings' controller");
        qmlRegisterUncreatableMetaObject(GuideHome::staticMetaObject, "Nivlet.Windows", 1, 0,
                                         "GuideHome", "an enum");
    });
}

}  // namespace nivlet
