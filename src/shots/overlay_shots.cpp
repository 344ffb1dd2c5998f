/*
 * Registers the "overlay" group of shots, which imitate a desktop with the big pointer over it. A
 * Scene holds the inputs of one picture; render paints the desktop, paints the overlay on a
 * transparent layer of its own, lays that on top and adds the small system cursor where it would
 * still show. Scenes are captured by value, so they can be altered or dropped after being added.
 */
#include "shots/overlay_shots.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "overlay/overlay_art.h"
#include "platform/x11/x11_cursor.h"
#include "shots/shot_canvas.h"
#include "ui/overlay/overlay_painter.h"

namespace nivlet {

namespace {

using Style = PointerLook::Style;
constexpr int kWidth = 960;
constexpr int kHeight = 540;

// A plain desktop: a gradient, a window with a title bar and some lines of text.
QImage desktop() {
    QImage image = shotCanvas(kWidth, kHeight);
    QPainter p(&image);
    QLinearGradient sky(0, 0, kWidth, kHeight);
    sky.setColorAt(0, QColor(0x2b, 0x4f, 0x7a));
    sky.setColorAt(1, QColor(0x5d, 0x8a, 0x6e));
    p.fillRect(QRect(0, 0, kWidth, kHeight), sky);
    const QRect window(120, 80, 560, 340);
    p.fillRect(window, QColor(0xf4, 0xf4, 0xf2));
    p.fillRect(QRect(window.topLeft(), QSize(window.width(), 28)), QColor(0xd8, 0xd8, 0xd4));
    // The text lines stay inside the window: the ninth starts at y = 80 + 56 + 240 = 376, above
    // the bottom at 420. The remainder varies their widths, so i = 4 gives 300 + 212 % 200 = 312.
    for (int i = 0; i < 9; ++i)
        p.fillRect(QRect(window.x() + 24, window.y() + 56 + i * 30, 300 + (i * 53) % 200, 10),
                   QColor(0x9a, 0x9a, 0x9a));
    return image;
}

// The small system cursor the halo and spot styles leave visible.
void systemArrow(QPainter& p, QPointF at) {
    QPainterPath path;
    const auto points = arrowPolygon(1);
    // The first point is read before the loop, so the polygon must not be empty.
    path.moveTo(at + QPointF(points[0].x, points[0].y));
    for (const Point& q : points) path.lineTo(at + QPointF(q.x, q.y));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::black);
    p.strokePath(path, QPen(Qt::white, 1));
}

// One picture's inputs. The defaults give an arrow shape, no find animation and a cursor inside
// the screen, so most scenes name only a look.
struct Scene {
    PointerLook look;
    Shape shape = Shape::arrow();
    double progress = 0;
    bool rings = false;
    Point cursor{420, 250};
    Rect screen{0, 0, kWidth, kHeight};  // the overlay's screen; the cursor may be elsewhere
};

QImage render(const Scene& s) {
    QImage out = desktop();
    QImage layer = shotCanvas(kWidth, kHeight);
    {
        // The inner block ends this painter before the layer is drawn onto the desktop.
        QPainter p(&layer);
        paintOverlay(p, QRect(0, 0, kWidth, kHeight),
                     overlayLayout(s.screen, s.look, s.progress, s.rings, s.cursor, 1),
                     renderSprite(pointerArt(s.look, s.shape), shotPixelRatio()));
    }
    QPainter p(&out);
    p.drawImage(0, 0, layer);  // what the compositor does: the overlay over the desktop
    // The arrow and dot styles take the cursor's place; with the look off, the system cursor is
    // visible whatever the style.
    const bool cursorShows =
        !s.look.on || s.look.style == Style::halo || s.look.style == Style::spot;
    // The cursor is in desktop coordinates and the picture starts at its screen's corner, hence
    // the subtraction. For a screen starting at x = 960, the cursor at 420 is outside and isn't
    // drawn.
    if (cursorShows && s.screen.contains(s.cursor))
        systemArrow(p, QPointF(s.cursor.x - s.screen.x, s.cursor.y - s.screen.y));
    return out;
}

// The colour is six hex digits without a leading "#".
PointerLook lookOf(Style style, double size, const char* color) {
    PointerLook look;
    look.on = true;
    look.style = style;
    look.size = size;
    look.color = color;
    return look;
}

}  // namespace

void addOverlayShots(Shots& shots) {
    const auto add = [&](const char* name, const char* caption, Scene scene) {
        shots.add("overlay", name, caption, [scene] { return render(scene); });
    };
    add("overlay-arrow", "Arrow, size 4, white: the system cursor is hidden",
        {lookOf(Style::arrow, 4, "FFFFFF")});
    add("overlay-arrow-yellow", "Arrow, size 8, yellow with the dark outline",
        {lookOf(Style::arrow, 8, "FFFF00")});
    Scene hand{lookOf(Style::arrow, 4, "FFFFFF")};
    hand.shape = loadThemeCursor("hand2", "Adwaita", 24);
    add("overlay-arrow-hand", "Arrow style over a link: the theme's pointing hand, enlarged", hand);
    add("overlay-halo", "Halo, size 4, red: beside the visible system cursor",
        {lookOf(Style::halo, 4, "FF0000")});
    add("overlay-spot", "Spot, size 4: the screen dimmed around a clear hole",
        {lookOf(Style::spot, 4, "FFFFFF")});
    Scene other{lookOf(Style::spot, 4, "FFFFFF")};
    // A second screen to the right of the first; the cursor keeps its default place on the first.
    other.screen = {kWidth, 0, kWidth, kHeight};
    add("overlay-spot-other-screen", "Spot on a screen without the cursor: dimmed all over", other);
    add("overlay-dot", "Dot, size 4, green", {lookOf(Style::dot, 4, "00E060")});
    Scene find{lookOf(Style::arrow, 4, "FFFFFF")};
    // Only the look is switched off; progress and rings still reach overlayLayout, so the rings
    // are drawn beside the system cursor.
    find.look.on = false;
    find.progress = 0.5;
    find.rings = true;
    add("overlay-find", "Find, half-way: the two rings with the look off", find);
}

}  // namespace nivlet
