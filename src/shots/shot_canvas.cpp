/*
 * Keeps hand-painted and grabbed pictures at the right pixel ratio, so both have the same size in
 * points.
 */
#include "shots/shot_canvas.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <cmath>

namespace nivlet {

qreal shotPixelRatio() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QImage shotCanvas(int width, int height) {
    const qreal ratio = shotPixelRatio();
    // Rounded up so that a fractional ratio doesn't cut the edge: 101 points at 1.5 need 152
    // pixels, not 151.
    QImage image(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage grabbed(QQuickWindow& window) {
    QImage image = window.grabWindow();
    if (!image.isNull())
        image.setDevicePixelRatio(window.devicePixelRatio());
    return image;
}

}  // namespace nivlet
