/*
 * Makes the C++ types known to QML and builds a window from a QML address around a model. The
 * types are registered before the engine is made and anything loads, since a view can only import
 * what is already registered. Whatever the outcome, buildWindow takes over the model, so the
 * caller must not delete it.
 */
#include "ui/windows/window_types.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <mutex>

#include "ui/windows/guide_model.h"
#include "ui/windows/qr_code_item.h"
#include "ui/windows/settings_model.h"

namespace nivlet {

void registerWindowTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<QrCodeItem>("Nivlet.Windows", 1, 0, "QrCode");
        // Uncreatable types can be named in QML for their properties and enums, but creating one
        // there fails with the text given.
        qmlRegisterUncreatableType<GuideModel>("Nivlet.Windows", 1, 0, "GuideModel",
                                               "made by the guide's controller");
        qmlRegisterUncreatableType<SettingsModel>("Nivlet.Windows", 1, 0, "SettingsModel",
                                                  "made by the settings' controller");
        qmlRegisterUncreatableMetaObject(GuideHome::staticMetaObject, "Nivlet.Windows", 1, 0,
                                         "GuideHome", "an enum");
    });
}

QQuickWindow* buildWindow(std::unique_ptr<QQmlEngine>& engine, const char* qmlUrl,
                          const char* property, QObject* model, const char* what) {
    if (!engine) {
        registerWindowTypes();
        engine = std::make_unique<QQmlEngine>();
    }
    QQmlComponent component(engine.get(), QUrl(QString::fromUtf8(qmlUrl)));
    // A component still loading is not ready either and takes the failure path, so the address
    // must load synchronously. The model is passed as an initial property so that it is in place
    // before the view's bindings first run.
    QObject* object = component.isReady()
                          ? component.createWithInitialProperties(QVariantMap{
                                {QString::fromUtf8(property), QVariant::fromValue(model)}})
                          : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning("%s window: %s", what, qPrintable(component.errorString()));
        // Not null when the view loaded but its root is no QQuickWindow; deleting null does
        // nothing.
        delete object;
        delete model;
        return nullptr;
    }
    model->setParent(window);
    return window;
}

}  // namespace nivlet
