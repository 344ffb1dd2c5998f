#include "shots/common_shots.h"

#include <QFont>
#include <QPainter>

#include "shots/shot_canvas.h"
#include "ui/common/palette.h"
#include "ui/common/trail_mark.h"

namespace nivlet {

namespace {

QImage swatches() {
    const std::pair<const char*, Rgb> colours[] = {
        {"accent", palette::accent},
        {"accentStrong", palette::accentStrong},
        {"controlFill", palette::controlFill},
        {"wellFill", palette::wellFill},
        {"hairline", palette::hairline},
        {"gridDot", palette::gridDot},
        {"muted", palette::muted},
        {"primaryText", palette::primaryText},
        {"secondaryText", palette::secondaryText},
        {"warning", palette::warning},
    };
    QImage image = shotCanvas(5 * 120, 2 * 90);
    image.fill(Qt::black);
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    int i = 0;
    for (const auto& [name, rgb] : colours) {
        const QRect cell((i % 5) * 120 + 10, (i / 5) * 90 + 10, 100, 50);
        p.fillRect(cell, rgb.toQColor());
        p.setPen(palette::primaryText.toQColor());
        p.drawText(QRect(cell.x(), cell.bottom() + 4, 110, 20), Qt::AlignLeft, name);
        ++i;
    }
    return image;
}

QImage marks() {
    QImage image = shotCanvas(4 * 80, 80);
    image.fill(Qt::black);
    QPainter p(&image);
    paintTrailMark(p, QRectF(8, 8, 64, 64), palette::accent.toQColor(),
                   palette::primaryText.toQColor());
    paintTrailMark(p, QRectF(88, 8, 64, 64), palette::muted.toQColor(),
                   palette::primaryText.toQColor());
    paintTrailMark(p, QRectF(168, 8, 64, 64), palette::primaryText.toQColor(),
                   palette::primaryText.toQColor(), TipFill::hollow);
    paintTrailMark(p, QRectF(248 + 25, 8 + 25, 14, 14), palette::accent.toQColor(),
                   palette::primaryText.toQColor());
    return image;
}

}  // namespace

void addCommonShots(Shots& shots) {
    shots.add("common", "palette", "The ten colours of the palette", swatches);
    shots.add("common", "trail-mark",
              "The mark: live (accent), idle (muted), hollow tip (tray while paused), 14 pt",
              marks);
}

}  // namespace nivlet
