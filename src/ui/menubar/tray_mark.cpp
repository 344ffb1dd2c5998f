#include "ui/menubar/tray_mark.h"

#include <QCoreApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>

namespace nivlet {

namespace {
// The mark is drawn on an 18-point square.
constexpr double kSide = 18;
// Trays sit on dark and light panels alike, and we rarely learn which: a near-white line
// art inside an opaque near-black rim reads on both (the ink on dark panels, the rim on
// light ones), at full strength in every phase.
const QColor kInk(242, 243, 247);
const QColor kRim(16, 17, 20);
constexpr double kRimWidth = 2.4;  // added to each line, in the 18-point drawing
// One ink without a rim is a little bolder, so the thin line still reads at 16 pixels.
constexpr double kLoneInkWidth = 0.5;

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

// |broken|: the trail in three dashes, which says "waiting" by its shape.
void drawMark(QPainter& p, const QColor& ink, double extra, bool paused, bool broken) {
    const double s = kSide - 1;
    QPen pen(ink, 0.115 * s + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (broken) {
        // Dashes in the plain line's widths, so the rim's and the ink's dashes coincide.
        const double width = 0.115 * s;
        QPainterPath dashed;
        const QPainterPath whole = trail(s);
        const double length = whole.length();
        const double dash = length * 0.22;
        const double gap = (length - 3 * dash) / 2;
        for (int i = 0; i < 3; ++i) {
            const double from = i * (dash + gap);
            const double to = from + dash;
            QPainterPath piece;
            piece.moveTo(whole.pointAtPercent(whole.percentAtLength(from)));
            for (double at = from; at <= to; at += width / 2)
                piece.lineTo(whole.pointAtPercent(whole.percentAtLength(std::min(at, to))));
            dashed.addPath(piece);
        }
        // Flat ends: round caps, the rim's above all, would close the gaps.
        QPen flat = pen;
        flat.setCapStyle(Qt::FlatCap);
        p.setPen(flat);
        p.drawPath(dashed);
        p.setPen(pen);
    } else {
        p.drawPath(trail(s));
    }
    if (!paused) {
        const double side = 0.26 * s + extra;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QRectF(0.735 * s + 0.5 - extra / 2, 0.073 * s + 0.5 - extra / 2, side, side));
    } else {
        // The hollow tip in the filled one's place and size, so its opening stays clear
        // inside the rim; the rim only half as wide around it.
        pen.setWidthF(0.085 * s + extra / 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0.735 * s + 0.5, 0.073 * s + 0.5, 0.26 * s, 0.26 * s));
    }
}
// Drawn pixmaps under a theme icon's name: the toolkit's StatusNotifierItem exports the
// name as IconName (and the pixmaps beside it), and paints the pixmaps everywhere else.
class NamedMarkEngine : public QIconEngine {
  public:
    NamedMarkEngine(QIcon drawn, QString name) : drawn_(std::move(drawn)), name_(std::move(name)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        drawn_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // |size| is in device pixels here: the drawn icon's own, not rescaled again.
        return drawn_.pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return drawn_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return drawn_.availableSizes(mode, state);
    }
    QString iconName() override { return name_; }
    QString key() const override { return QStringLiteral("NamedMarkEngine"); }
    QIconEngine* clone() const override { return new NamedMarkEngine(drawn_, name_); }

  private:
    QIcon drawn_;
    QString name_;
};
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

QImage renderTrayMark(int pixels, Live::Phase phase, std::optional<QColor> ink) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / kSide, pixels / kSide);
    const bool paused = phase == Live::Phase::paused;
    const bool waiting = !drivesInput(phase);
    if (ink) {
        drawMark(p, *ink, kLoneInkWidth, paused, waiting);
        return image;
    }
    drawMark(p, kRim, kRimWidth, paused, waiting);
    drawMark(p, kInk, 0, paused, waiting);
    return image;
}

QString trayIconName(Live::Phase phase) {
    const char* state = "waiting";
    switch (phase) {
        case Live::Phase::live:
            state = "live";
            break;
        case Live::Phase::paused:
            state = "paused";
            break;
        case Live::Phase::waiting:
            break;
        case Live::Phase::idle:
            state = "idle";
            break;
    }
    return QStringLiteral("app.nivlet.Nivlet-%1-symbolic").arg(QLatin1String(state));
}

QIcon trayIcon(Live::Phase phase, std::optional<QColor> ink) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(renderTrayMark(size, phase, ink)));
        QPixmap dense = QPixmap::fromImage(renderTrayMark(2 * size, phase, ink));
        dense.setDevicePixelRatio(2);
        icon.addPixmap(dense);
    }
    return QIcon(new NamedMarkEngine(icon, trayIconName(phase)));
}

}  // namespace nivlet
