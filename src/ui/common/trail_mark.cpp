/*
 * Draws the mark as an arc that grows stronger towards its end and a separate dot, with each
 * measure a fraction of the frame's shorter side. TrailMarkItem keeps the colours and tip style
 * for QML: a setter stores a change, signals it and asks for a repaint, and paint() later hands
 * the stored values to the shared drawing function.
 */
#include "ui/common/trail_mark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace nivlet {

void paintTrailMark(QPainter& painter, const QRectF& frame, const QColor& trail, const QColor& tip,
                    TipFill fill) {
    const double s = std::min(frame.width(), frame.height());
    // An item that has no size yet draws nothing.
    if (!(s > 0))
        return;
    const QPointF o = frame.topLeft();
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };

    // 29 points on the circle of radius 0.62·s about (0.8·s, 0.82·s), from 190° to 108°;
    // the first is written out as the constant it comes to.
    QPolygonF arc;
    arc << at(0.18941919313243105, 0.9276618701534969);
    for (int i = 1; i <= 28; ++i) {
        const double theta = (190.0 - i * 82.0 / 28.0) * std::numbers::pi / 180.0;
        // The sine is subtracted because y grows downwards. At i = 28 the angle is 108° and the
        // point about (0.608, 0.230), close to where the gradient ends.
        arc << at(0.8 + 0.62 * std::cos(theta), 0.82 - 0.62 * std::sin(theta));
    }

    QLinearGradient gradient(at(0.19, 0.93), at(0.6, 0.23));
    QColor faint = trail;
    // Scales the trail's own alpha, so a trail at 0.5 starts at 0.15.
    faint.setAlphaF(0.3f * trail.alphaF());
    gradient.setColorAt(0, faint);
    gradient.setColorAt(1, trail);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QBrush(gradient), 0.105 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(arc);

    const QRectF dot(at(0.745, 0.083), QSizeF(0.24 * s, 0.24 * s));
    if (fill == TipFill::solid) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tip);
        painter.drawEllipse(dot);
    } else {
        const double w = 0.06 * s;
        painter.setPen(QPen(tip, w));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its outline, so the ring is inset by half the pen. At s = 100 the
        // 24-wide dot is outlined 18 + 3 + 3 wide, and its outer edge matches the solid dot's.
        painter.drawEllipse(dot.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    painter.restore();
}

TrailMarkItem::TrailMarkItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void TrailMarkItem::paint(QPainter* painter) {
    paintTrailMark(*painter, QRectF(0, 0, width(), height()), trail_, tip_,
                   hollowTip_ ? TipFill::hollow : TipFill::solid);
}

void TrailMarkItem::setTrail(const QColor& c) {
    // An equal value stops here, with no signal and no repaint.
    if (c == trail_)
        return;
    trail_ = c;
    emit trailChanged();
    update();
}

void TrailMarkItem::setTip(const QColor& c) {
    if (c == tip_)
        return;
    tip_ = c;
    emit tipChanged();
    update();
}

void TrailMarkItem::setHollowTip(bool v) {
    if (v == hollowTip_)
        return;
    hollowTip_ = v;
    emit hollowTipChanged();
    update();
}

}  // namespace nivlet
