/*
 * Draws a QR code by building an image with one pixel per device pixel and handing it to the
 * painter unscaled. QrCodeItem makes the code once, when its text changes, and paint() reuses it.
 */
#include "ui/windows/qr_code_item.h"

#include <QImage>
#include <cmath>

namespace nivlet {

void paintQrCode(QPainter& painter, const QRectF& target, const QrModules& code) {
    if (code.size <= 0 || target.isEmpty())
        return;
    // The device pixels the target covers, then one module lookup per device pixel.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF device(target.x() * ratio, target.y() * ratio, target.width() * ratio,
                        target.height() * ratio);
    const int width = std::max(1, static_cast<int>(std::lround(device.width())));
    const int height = std::max(1, static_cast<int>(std::lround(device.height())));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        // Integer division maps pixel rows to modules: with 21 modules on 100 pixels, row 50 gives
        // 1050 / 100 = 10 and row 99 gives 20, the last.
        const int my = std::min(code.size - 1, y * code.size / height);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int mx = std::min(code.size - 1, x * code.size / width);
            if (code.isDark(mx, my))
                line[x] = qRgba(0, 0, 0, 255);
        }
    }
    // Marks the image as device pixels, so 200 pixels at ratio 2 cover 100 units and are not
    // scaled again.
    image.setDevicePixelRatio(ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(std::round(device.x()) / ratio, std::round(device.y()) / ratio),
                      image);
    painter.restore();
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
}

void QrCodeItem::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // Replaced before the signal, since hasCode is announced by textChanged too.
    code_ = qrCode(text.toStdString());
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter) {
    if (code_)
        paintQrCode(*painter, boundingRect(), *code_);
}

}  // namespace nivlet
