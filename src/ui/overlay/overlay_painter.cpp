/*
 * Renders pointer artwork into an image, composes it with dimming and rings, and works out which
 * area a change touches. renderSprite measures the artwork with its shadows, sizes the image to
 * fit and then paints it; paintOverlay draws that image at the layout's pointer, above the dim and
 * the rings. changedRegion compares two layouts and has to cover what paintOverlay would draw
 * differently, so a change to the extent of a layer belongs in both. Geometry is in points; the
 * pixel ratio matters only while the sprite is rendered.
 */
#include "ui/overlay/overlay_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace nivlet {

namespace {

QColor toQColor(Rgba c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QPainterPath figurePath(const ArtFigure& f) {
    QPainterPath path;
    if (f.kind == ArtFigure::Kind::circle) {
        path.addEllipse(QPointF(f.centre.x, f.centre.y), f.radius, f.radius);
    } else if (!f.points.empty()) {
        path.moveTo(f.points.front().x, f.points.front().y);
        for (std::size_t i = 1; i < f.points.size(); ++i) path.lineTo(f.points[i].x, f.points[i].y);
        path.closeSubpath();
    }
    return path;
}

void paintFigure(QPainter& p, const ArtFigure& f) {
    const QPainterPath path = figurePath(f);
    // Fill goes before stroke: the stroke is centred on the path, so its inner half covers the
    // edge of the fill.
    if (f.fill)
        p.fillPath(path, toQColor(*f.fill));
    if (f.stroke) {
        QPen pen(toQColor(*f.stroke), f.lineWidth);
        pen.setJoinStyle(f.join == ArtFigure::Join::round ? Qt::RoundJoin : Qt::MiterJoin);
        p.strokePath(path, pen);
    }
}

// Three box passes over the alpha channel come close to a Gaussian blur of |radius| points.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    // One pass averages each pixel with its neighbours along rows or columns, in a box 2 * radius
    // + 1 wide. The cast to QRgb needs a 32-bit image.
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w, length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            auto at = [&](int j) -> QRgb& {
                return reinterpret_cast<QRgb*>(
                    image.scanLine(horizontal ? i : j))[horizontal ? j : i];
            };
            // The alphas are copied out first, because the loop below overwrites pixels whose old
            // values it still has to subtract.
            for (int j = 0; j < length; ++j) line[std::size_t(j)] = qAlpha(at(j));
            int sum = 0;
            // The sum starts as the box around pixel 0; places beyond the image count as 0.
            for (int j = -radius; j <= radius; ++j)
                sum += j >= 0 && j < length ? line[std::size_t(j)] : 0;
            // The box slides by dropping one value and adding one, so the cost doesn't grow with
            // the radius. With radius 1, alphas 0, 255, 0 give a sum of 255 at each step and
            // become 85, 85, 85.
            for (int j = 0; j < length; ++j) {
                const int a = sum / (2 * radius + 1);
                at(j) = qRgba(0, 0, 0, a);
                const int out = j - radius, in = j + radius + 1;
                if (out >= 0)
                    sum -= line[std::size_t(out)];
                if (in < length)
                    sum += line[std::size_t(in)];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

QRectF figureBounds(const ArtFigure& f) {
    QRectF r = figurePath(f).boundingRect();
    const double pad = f.stroke ? f.lineWidth / 2 + 1 : 1;
    return r.adjusted(-pad, -pad, pad, pad);
}

// Three passes with a box radius of half the shadow's reach about 1.5 times its radius, which this
// spread covers: radius 4 reaches 6 points at ratio 1, and the spread is 9.
QRectF shadowBounds(const QRectF& r, const Shadow& s) {
    const double spread = 2 * s.radius + 1;
    return r.translated(s.offset.x, s.offset.y).adjusted(-spread, -spread, spread, spread);
}

// Paints the drop shadow of whatever |paint| draws, then |paint| itself.
template <class Paint>
void withShadow(QPainter& target, const QImage& like, qreal ratio, const QPointF& origin,
                const std::optional<Shadow>& shadow, Paint paint) {
    if (shadow && shadow->opacity > 0) {
        // The mask has the target's size and ratio, so drawing it at (0, 0) lines it up with the
        // figure.
        QImage mask(like.size(), QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(ratio);
        mask.fill(Qt::transparent);
        {
            // The inner block ends this painter before blurAlpha works on the pixels directly.
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.setRenderHint(QPainter::SmoothPixmapTransform);
            m.translate(origin + QPointF(shadow->offset.x, shadow->offset.y));
            paint(m);
        }
        // From points to device pixels: radius 4 at ratio 2 gives 4 / 2 * 2 = 4, a box 9 pixels
        // wide.
        blurAlpha(mask, int(std::lround(shadow->radius / 2 * ratio)));
        target.save();
        target.setOpacity(shadow->opacity);
        target.drawImage(QPointF(0, 0), mask);
        target.restore();
    }
    target.save();
    target.translate(origin);
    paint(target);
    target.restore();
}

// Whole points around the rectangle plus one for soft edges: 10.2 to 19.7 becomes 10 to 20, then 9
// to 21.
QRect outward(const QRectF& r) {
    return r.toAlignedRect().adjusted(-1, -1, 1, 1);
}

// The hairline either side of a ring.
constexpr double kRingOutline = 1.5;

// Must reach past the outer hairline that paintOverlay draws: radius 40 and width 4 give 40 + 2 +
// 1.5 + 1 = 44.5.
QRect ringRect(const RingLayout& ring) {
    const double r = ring.circle.radius + ring.lineWidth / 2 + kRingOutline + 1;
    return outward(QRectF(ring.circle.centre.x - r, ring.circle.centre.y - r, 2 * r, 2 * r));
}

QRect holeRect(const Circle& c) {
    return outward(
        QRectF(c.centre.x - c.radius, c.centre.y - c.radius, 2 * c.radius, 2 * c.radius));
}

}  // namespace

QRectF PointerSprite::placed(QPointF at) const {
    if (image.isNull())
        return {};
    const qreal ratio = image.devicePixelRatio();
    return QRectF(at - hotSpot, QSizeF(image.width() / ratio, image.height() / ratio));
}

PointerSprite renderSprite(const PointerArt& art, qreal pixelRatio) {
    PointerSprite sprite;
    sprite.ringColor = toQColor(art.ringColor);
    sprite.ringOutline = toQColor(art.ringOutline);
    QRectF bounds;
    for (const ArtFigure& f : art.figures) {
        const QRectF r = figureBounds(f);
        // Shadows count towards the bounds, or the image would cut them off.
        bounds |= f.shadow ? (r | shadowBounds(r, *f.shadow)) : r;
    }
    std::optional<QImage> cursorImage;
    if (art.image && art.image->bitmap && art.image->bitmap->width > 0) {
        const Bitmap& b = *art.image->bitmap;
        // This QImage constructor only refers to the bitmap's memory; copy() gives the image
        // pixels of its own. Rows are taken as packed, 4 bytes a pixel.
        cursorImage = QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height,
                             b.width * 4, QImage::Format_ARGB32_Premultiplied)
                          .copy();
        const Rect& f = art.image->frame;
        const QRectF r(f.x, f.y, f.width, f.height);
        bounds |= r | shadowBounds(r, art.image->shadow);
    }
    // With nothing to draw the image stays null, but the ring colours are already set, so rings
    // still paint.
    if (bounds.isEmpty())
        return sprite;
    bounds = QRectF(outward(bounds));
    // Rounded up so that a fractional ratio keeps the last column: 33 points at 1.25 are 41.25, so
    // 42 pixels.
    const QSize pixels(int(std::ceil(bounds.width() * pixelRatio)),
                       int(std::ceil(bounds.height() * pixelRatio)));
    sprite.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(pixelRatio);
    sprite.image.fill(Qt::transparent);
    // The artwork's origin is the hot spot: bounds starting at (-3, -2) put it at (3, 2) in the
    // image.
    sprite.hotSpot = -bounds.topLeft();
    QPainter p(&sprite.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const ArtFigure& f : art.figures)
        withShadow(p, sprite.image, pixelRatio, sprite.hotSpot, f.shadow,
                   [&](QPainter& q) { paintFigure(q, f); });
    if (cursorImage) {
        const Rect& f = art.image->frame;
        withShadow(
            p, sprite.image, pixelRatio, sprite.hotSpot, art.image->shadow,
            [&](QPainter& q) { q.drawImage(QRectF(f.x, f.y, f.width, f.height), *cursorImage); });
    }
    return sprite;
}

void paintOverlay(QPainter& p, const QRect& bounds, const OverlayLayout& layout,
                  const PointerSprite& sprite) {
    p.setRenderHint(QPainter::Antialiasing);
    if (layout.dimmed && layout.dimOpacity > 0) {
        QPainterPath dim;
        // Under the odd-even rule the circle inside the rectangle counts as outside, which leaves
        // the hole undimmed.
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(bounds);
        if (layout.hole)
            dim.addEllipse(QPointF(layout.hole->centre.x, layout.hole->centre.y),
                           layout.hole->radius, layout.hole->radius);
        p.fillPath(dim, QColor::fromRgbF(0, 0, 0, float(kDimAlpha * layout.dimOpacity)));
    }
    for (const RingLayout& ring : layout.rings) {
        if (ring.opacity <= 0)
            continue;
        const QPointF centre(ring.circle.centre.x, ring.circle.centre.y);
        const double r = ring.circle.radius;
        p.setBrush(Qt::NoBrush);
        // The contrast colour just outside both edges, never under the ring itself, so the
        // ring keeps its own colour and opacity.
        QColor k = sprite.ringOutline;
        k.setAlphaF(float(k.alphaF() * ring.opacity));
        p.setPen(QPen(k, kRingOutline));
        // For radius 20 and width 4 the ring covers 18 to 22; hairlines centred on 22.75 and 17.25
        // cover 22 to 23.5 and 16.5 to 18. A ring too small for an inner hairline goes without it.
        for (const double edge : {r + ring.lineWidth / 2 + kRingOutline / 2,
                                  r - ring.lineWidth / 2 - kRingOutline / 2}) {
            if (edge > 0)
                p.drawEllipse(centre, edge, edge);
        }
        QColor c = sprite.ringColor;
        c.setAlphaF(float(c.alphaF() * ring.opacity));
        p.setPen(QPen(c, ring.lineWidth));
        p.drawEllipse(centre, r, r);
    }
    if (layout.pointerOpacity > 0 && !sprite.image.isNull()) {
        p.save();
        p.setOpacity(layout.pointerOpacity);
        p.drawImage(sprite.placed(QPointF(layout.pointer.x, layout.pointer.y)).topLeft(),
                    sprite.image);
        p.restore();
    }
}

QRegion changedRegion(const QRect& bounds, const std::optional<OverlayLayout>& before,
                      const std::optional<OverlayLayout>& after, const PointerSprite& spriteBefore,
                      const PointerSprite& spriteAfter) {
    const OverlayLayout none;
    const OverlayLayout& a = before ? *before : none;
    const OverlayLayout& b = after ? *after : none;
    const bool dimA = a.dimmed && a.dimOpacity > 0, dimB = b.dimmed && b.dimOpacity > 0;
    // Such a change alters the dim nearly everywhere, so the whole overlay is repainted. A new
    // dimOpacity doesn't count while neither side is dimmed.
    if (dimA != dimB || (dimB && a.dimOpacity != b.dimOpacity) ||
        (dimB && a.hole.has_value() != b.hole.has_value()))
        return QRegion(bounds);
    QRegion region;
    // Both holes hold a value here, since a hole that appears or goes has returned above. The old
    // circle must be dimmed again and the new one cleared.
    if (dimB && a.hole != b.hole) {
        region += holeRect(*a.hole);
        region += holeRect(*b.hole);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (a.rings[i] == b.rings[i])
            continue;
        if (a.rings[i].opacity > 0)
            region += ringRect(a.rings[i]);
        if (b.rings[i].opacity > 0)
            region += ringRect(b.rings[i]);
    }
    // Sprites are compared by address: passing the same object twice means unchanged artwork,
    // while a new object forces a repaint at the same position.
    const bool spriteChanged = &spriteBefore != &spriteAfter || a.pointer != b.pointer ||
                               a.pointerOpacity != b.pointerOpacity;
    if (spriteChanged) {
        if (a.pointerOpacity > 0)
            region += outward(spriteBefore.placed(QPointF(a.pointer.x, a.pointer.y)));
        if (b.pointerOpacity > 0)
            region += outward(spriteAfter.placed(QPointF(b.pointer.x, b.pointer.y)));
    }
    return region & bounds;
}

}  // namespace nivlet
