#include "ui/menubar/tray_mark.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace nivlet {

namespace {
// The mark is drawn on an 18-point square.
constexpr double kSide = 18;
// Drawn in the palette's primary text colour: trays sit on dark and light panels alike,
// and a near-white line art with a dark rim reads on both.
const QColor kInk(242, 243, 247);
const QColor kRim(0, 0, 0, 140);
// How strongly the mark shows while no remote drives input.
constexpr double kDimmed = 0.45;

bool drivesInput(Live::Phase phase) {
    return phase == Live::Phase::live || phase == Live::Phase::paused;
}

QPainterPath trail(double s) {
    QPainterPath path;
    path.moveTo(0.18941919313243105 * s + 0.5, 0.9276618701534969 * s + 0.5);
    for (int i = 1; i <= 28; ++i) {
        const double theta = (190.0 - i * 82.0 / 28.0) * std::numbers::pi / 180.0;
        path.lineTo((0.8 + 0.62 * std::cos(theta)) * s + 0.5,
                    (0.82 - 0.62 * std::sin(theta)) * s + 0.5);
    }
    return path;
}

void drawMark(QPainter& p, const QColor& ink, double extra, bool paused) {
    const double s = kSide - 1;
    QPen pen(ink, 0.115 * s + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(trail(s));
    if (!paused) {
        const double side = 0.26 * s + extra;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QRectF(0.735 * s + 0.5 - extra / 2, 0.073 * s + 0.5 - extra / 2, side, side));
    } else {
        pen.setWidthF(0.085 * s + extra);
        p.setPen(pen);
        p.drawEllipse(QRectF(0.76 * s + 0.5, 0.098 * s + 0.5, 0.21 * s, 0.21 * s));
    }
}
}  // namespace

QString phaseLabel(Live::Phase phase) {
    switch (phase) {
        case Live::Phase::live:
            return QCoreApplication::translate("Nivlet", "Active");
        case Live::Phase::paused:
            return QCoreApplication::translate("Nivlet", "Paused");
        case Live::Phase::waiting:
        case Live::Phase::idle:
            break;
    }
    return QCoreApplication::translate("Nivlet", "Waiting");
}

QString trayToolTip(Live::Phase phase) {
    return QStringLiteral("Nivlet \u00B7 ") + phaseLabel(phase);
}

QImage renderTrayMark(int pixels, Live::Phase phase) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / kSide, pixels / kSide);
    p.setOpacity(drivesInput(phase) ? 1.0 : kDimmed);
    const bool paused = phase == Live::Phase::paused;
    // A thin dark rim first, so that the light line art reads on a light panel too.
    drawMark(p, kRim, 0.6, paused);
    drawMark(p, kInk, 0, paused);
    return image;
}

QIcon trayIcon(Live::Phase phase) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(renderTrayMark(size, phase)));
        QPixmap dense = QPixmap::fromImage(renderTrayMark(2 * size, phase));
        dense.setDevicePixelRatio(2);
        icon.addPixmap(dense);
    }
    return icon;
}

}  // namespace nivlet
