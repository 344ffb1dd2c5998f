/*
 * Matches Qt's platform name by prefix, so "wayland-egl" counts too.
 */
#include "platform/qt/qt_platform.h"

#include <QGuiApplication>

namespace nivlet {

bool qtOnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace nivlet
