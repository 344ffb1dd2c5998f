/*
 * Paints the panel's outline, the pointer map and small vector symbols, and turns live values and
 * layout rules into sizes, timings and text for the view. Each painted item keeps plain state: a
 * setter that gets a new value stores it, emits a change signal and asks for a repaint where the
 * value shows, and paint() later draws from that state alone. Modes cross to the view as strings,
 * so the layout object converts both ways around the formulas of notch_geometry.h. Battery and
 * rate texts share two helpers that decide whether there is anything to report.
 */
#include "ui/notch/notch_items.h"

#include <QFontDatabase>
#include <QPainter>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/common/palette.h"
#include "ui/notch/notch_geometry.h"

namespace nivlet {

namespace {

// The inverse of NotchLayoutObject::mode; the two must spell the names alike. A name it doesn't
// know, the empty one included, counts as collapsed.
NotchMode modeNamed(const QString& name) {
    if (name == QLatin1String("expanded"))
        return NotchMode::expanded;
    if (name == QLatin1String("toast"))
        return NotchMode::toast;
    return NotchMode::collapsed;
}

// A critically damped spring from rest covers 1 − (1 + ωt)·e^(−ωt) of the way; after
// ωt = kSettle it is within 0.1 % of its target, and the curve is scaled to end there.
constexpr double kSettle = 9.23;

// An easing function over progress 0 to 1. Dividing by the value at the end makes it land on
// exactly 1 instead of about 0.999, so an animation doesn't jump at its last frame. Halfway
// through the time, k is 4.615 and the result is already about 0.945.
qreal criticalSpring(qreal progress) {
    const double k = kSettle * progress;
    const double end = 1 - (1 + kSettle) * std::exp(-kSettle);
    return (1 - (1 + k) * std::exp(-k)) / end;
}

// No level comes back for an absent value, one that isn't a map (toMap then gives an empty map), a
// map without "battery", or a negative number. Zero is a real level and is kept.
std::optional<std::int64_t> reportedBattery(const QVariant& active) {
    if (!active.isValid() || active.isNull())
        return std::nullopt;
    const QVariantMap m = active.toMap();
    const auto it = m.find("battery");
    if (it == m.end())
        return std::nullopt;
    const qint64 level = it->toLongLong();
    if (level < 0)
        return std::nullopt;
    return level;
}

// Both conditions count: a live phase whose rate is still 0 shows a dash too.
bool receiving(LivePhase::Value phase, qint64 rate) {
    return phase == LivePhase::Live && rate > 0;
}

const QString kDash = QStringLiteral("\u2014");

}  // namespace

// The sides stand f inside r, and only the ears reach its full width at the top: with r 200 wide
// and f = 6 the body is 188 wide. Each ear's control point lies on the body's side at the top
// edge, which bends the curve outwards; the lower corners bend the usual way.
QPainterPath notchOutline(const QRectF& r, double f, double radius) {
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    QPainterPath p;
    p.moveTo(minX, minY);
    p.quadTo(minX + f, minY, minX + f, minY + f);
    p.lineTo(minX + f, maxY - radius);
    p.quadTo(minX + f, maxY, minX + f + radius, maxY);
    p.lineTo(maxX - f - radius, maxY);
    p.quadTo(maxX - f, maxY, maxX - f, maxY - radius);
    p.lineTo(maxX - f, minY + f);
    p.quadTo(maxX - f, minY, maxX, minY);
    p.closeSubpath();
    return p;
}

// The pointer is in fractions of the map. The upper limits keep more distance than the lower ones
// because the arrow extends right and down from its tip. On a 200 by 100 map, a pointer at (1, 1)
// is held to (188, 86) and gives the corner (185, 85).
QPointF screenMapArrow(QPointF pointer, QSizeF size) {
    const double x = size.width() * std::clamp(pointer.x(), 0.04, 0.94);
    const double y = size.height() * std::clamp(pointer.y(), 0.05, 0.86);
    return {x - 3, y - 1};
}

// NotchShapeItem

NotchShapeItem::NotchShapeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void NotchShapeItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(notchOutline(QRectF(0, 0, width(), height()), flare_, bottomRadius_), color_);
}

// The three shape properties announce themselves through the same signal, so a change of one makes
// bindings on the others read again as well.
void NotchShapeItem::setBottomRadius(double v) {
    if (v == bottomRadius_)
        return;
    bottomRadius_ = v;
    emit shapeChanged();
    update();
}

void NotchShapeItem::setFlare(double v) {
    if (v == flare_)
        return;
    flare_ = v;
    emit shapeChanged();
    update();
}

void NotchShapeItem::setColor(const QColor& v) {
    if (v == color_)
        return;
    color_ = v;
    emit shapeChanged();
    update();
}

// ScreenMapItem

ScreenMapItem::ScreenMapItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ScreenMapItem::paint(QPainter* painter) {
    QPainter& p = *painter;
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    // Half a unit in from the edges, so the one-unit outline stroked on this path stays wholly
    // inside the item.
    const QRectF frame(0.5, 0.5, w - 1, h - 1);
    QPainterPath well;
    well.addRoundedRect(frame, 14, 14);
    p.fillPath(well, palette::wellFill.toQColor());

    // The clip cuts off dots that would spill over the rounded corners. It has to be undone before
    // the outline is stroked, or the outer half of that line would be lost.
    p.save();
    p.setClipPath(well);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::gridDot.toQColor());
    for (double x = 7; x < w; x += 14) {
        for (double y = 7; y < h; y += 14) p.drawEllipse(QPointF(x, y), 0.9, 0.9);
    }
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::hairline.toQColor(), 1));
    p.drawPath(well);

    p.setPen(QPen(palette::muted.toQColor(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double R = w - 10, B = h - 10;
    const QPointF brackets[4][3] = {
        {{19, 10}, {10, 10}, {10, 19}},
        {{R - 9, 10}, {R, 10}, {R, 19}},
        {{19, B}, {10, B}, {10, B - 9}},
        {{R - 9, B}, {R, B}, {R, B - 9}},
    };
    for (const auto& b : brackets) p.drawPolyline(b, 3);

    if (active_) {
        // The glyph box's top-left corner; the arrow's tip sits just inside it.
        const QPointF corner = screenMapArrow(pointer_, QSizeF(w, h));
        // Adding (3, 1) undoes the shift in screenMapArrow, so the tip lands exactly on the
        // clamped pointer position.
        paintCursorArrow(p, corner + QPointF(3, 1), 15, palette::accent.toQColor());
    }
}

void ScreenMapItem::setPointer(QPointF v) {
    if (v == pointer_)
        return;
    pointer_ = v;
    emit pointerChanged();
    // An inactive map draws no arrow, so moving the pointer needs no repaint; setActive repaints
    // and picks up the latest position.
    if (active_)
        update();
}

void ScreenMapItem::setActive(bool v) {
    if (v == active_)
        return;
    active_ = v;
    emit activeChanged();
    update();
}

// Symbols

void paintCursorArrow(QPainter& p, QPointF tip, double height, const QColor& color) {
    // The classic arrow: a left edge straight down, a tail to the lower right.
    const double k = height / 15.0;
    // Drawn in a box 15 units high with the tip at the origin. The lowest point, 14.6, plus half
    // of the 0.8 stroke makes up the full 15.
    const QPointF pts[] = {
        {0, 0}, {0, 12.5}, {3.1, 9.6}, {5.4, 14.6}, {7.4, 13.7}, {5.2, 8.9}, {9.4, 8.9},
    };
    QPolygonF poly;
    for (const auto& pt : pts) poly << tip + pt * k;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 0.8 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPolygon(poly);
    p.restore();
}

SymbolItem::SymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolItem::paint(QPainter* painter) {
    QPainter& p = *painter;
    p.setRenderHint(QPainter::Antialiasing);
    // Apart from the cursor arrow, which uses the full height, symbols scale with the shorter side
    // and are centred, so a non-square item doesn't distort them. An unknown name draws nothing.
    const double s = std::min(width(), height());
    const QPointF c(width() / 2, height() / 2);
    if (name_ == QLatin1String("pin") || name_ == QLatin1String("pin.fill")) {
        // A push pin standing upright: head, body, needle; the view tilts it by 45°.
        const bool filled = name_ == QLatin1String("pin.fill");
        // The pin is 12 units tall, from 6 above the centre to 6 below; in a 24-point square a
        // unit is 2 points.
        const double u = s / 12.0;
        QPainterPath head;
        head.addRoundedRect(QRectF(c.x() - 3 * u, c.y() - 6 * u, 6 * u, 2 * u), u, u);
        QPainterPath body;
        body.moveTo(c.x() - 2 * u, c.y() - 4 * u);
        body.lineTo(c.x() + 2 * u, c.y() - 4 * u);
        body.lineTo(c.x() + 3.5 * u, c.y() + 1.5 * u);
        body.lineTo(c.x() - 3.5 * u, c.y() + 1.5 * u);
        body.closeSubpath();
        p.setPen(QPen(color_, 1.1 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(filled ? QBrush(color_) : Qt::NoBrush);
        p.drawPath(head);
        p.drawPath(body);
        p.drawLine(QPointF(c.x(), c.y() + 1.5 * u), QPointF(c.x(), c.y() + 6 * u));
    } else if (name_ == QLatin1String("gearshape")) {
        const double outer = s * 0.48, inner = s * 0.36, hole = s * 0.15;
        QPainterPath gear;
        const int teeth = 8;
        for (int i = 0; i < teeth * 4; ++i) {
            const double a = (i / double(teeth * 4)) * 2 * M_PI;
            // Four points make one tooth, two on the outer radius and two on the inner. With 8
            // teeth that is 32 points, 11.25° apart.
            const double r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
            const QPointF pt = c + QPointF(std::cos(a) * r, std::sin(a) * r);
            i == 0 ? gear.moveTo(pt) : gear.lineTo(pt);
        }
        gear.closeSubpath();
        gear.addEllipse(c, hole, hole);
        // Odd-even filling leaves the inner circle empty whichever way the two outlines run.
        gear.setFillRule(Qt::OddEvenFill);
        p.fillPath(gear, color_);
    } else if (name_ == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath tri;
        tri.moveTo(c.x(), c.y() - s * 0.45);
        tri.lineTo(c.x() + s * 0.5, c.y() + s * 0.42);
        tri.lineTo(c.x() - s * 0.5, c.y() + s * 0.42);
        tri.closeSubpath();
        p.setPen(QPen(color_, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color_);
        p.drawPath(tri);
        p.setPen(QPen(Qt::black, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), c.y() - s * 0.16), QPointF(c.x(), c.y() + s * 0.12));
        // The round cap turns this single point into the dot of the exclamation mark, as wide as
        // the stroke above it.
        p.drawPoint(QPointF(c.x(), c.y() + s * 0.28));
    } else if (name_ == QLatin1String("cursorarrow")) {
        paintCursorArrow(p, QPointF(width() * 0.2, 0), height(), color_);
    }
}

void SymbolItem::setName(const QString& v) {
    if (v == name_)
        return;
    name_ = v;
    emit symbolChanged();
    update();
}

void SymbolItem::setColor(const QColor& v) {
    if (v == color_)
        return;
    color_ = v;
    emit symbolChanged();
    update();
}

// NotchLayoutObject

QString NotchLayoutObject::mode(bool standalone, bool hovered, bool pinned, bool toastShown) const {
    switch (notchMode(standalone, hovered, pinned, toastShown)) {
        case NotchMode::collapsed:
            return QStringLiteral("collapsed");
        case NotchMode::toast:
            return QStringLiteral("toast");
        case NotchMode::expanded:
            return QStringLiteral("expanded");
    }
    // Reached only by a value outside the enumerators; it falls back to the same mode as
    // modeNamed.
    return QStringLiteral("collapsed");
}

QSizeF NotchLayoutObject::size(const QString& mode, double notchWidth, double notchHeight,
                               bool standalone) const {
    const ViewSize s = notchViewSize(modeNamed(mode), {notchWidth, notchHeight}, standalone);
    return {s.width, s.height};
}

bool NotchLayoutObject::overNotch(const QString& mode, double notchWidth) const {
    // The qualifier is needed because this method hides the free function of the same name. The
    // height is passed as 0, so the answer may depend only on mode and width.
    return nivlet::overNotch(modeNamed(mode), {notchWidth, 0});
}

double NotchLayoutObject::bottomRadius(const QString& mode) const {
    return notchBottomRadius(modeNamed(mode));
}

// Milliseconds for an animation that uses spring(): the curve reaches its target just as this time
// runs out. A response of 0.35 s gives 514 ms.
int NotchLayoutObject::duration(double response) const {
    // ω = 2π / response; settled at ωt = kSettle.
    return int(std::lround(1000 * kSettle * response / (2 * M_PI)));
}

double NotchLayoutObject::flare() const {
    return kNotchFlare;
}

QEasingCurve NotchLayoutObject::spring() const {
    QEasingCurve curve;
    curve.setCustomType(criticalSpring);
    return curve;
}

// FormatObject

QString FormatObject::battery(const QVariant& active) const {
    const auto level = reportedBattery(active);
    return level ? QString::number(*level) + "%" : kDash;
}

// Unlike battery(), a missing level gives an empty string here, not a dash.
QString FormatObject::toastBattery(const QVariant& active) const {
    const auto level = reportedBattery(active);
    return level ? QString::number(*level) + "%" : QString();
}

QString FormatObject::rate(LivePhase::Value phase, qint64 rate) const {
    return receiving(phase, rate) ? QString::number(rate) + " Hz" : kDash;
}

// The horizontal aim is negated so that right reads as positive: aimLeft 2.5 and aimUp 1 give
// "-2.5° +1.0°".
QString FormatObject::offset(LivePhase::Value phase, qint64 rate, double aimLeft,
                             double aimUp) const {
    if (!receiving(phase, rate))
        return kDash;
    // Adding 0 turns −0 into 0: an aim of exactly 0 reads "+0.0°", not "-0.0°".
    const double x = -aimLeft + 0.0;
    const double y = aimUp + 0.0;
    char text[64];
    // The degree sign takes two bytes in UTF-8, hence fromUtf8 below; snprintf cuts the text at
    // the buffer's size instead of writing past it.
    std::snprintf(text, sizeof text, "%+.1f\u00B0 %+.1f\u00B0", x, y);
    return QString::fromUtf8(text);
}

QString FormatObject::speed(double speed) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f\u00D7", speed);
    return QString::fromUtf8(text);
}

QString FormatObject::monospace() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace nivlet
