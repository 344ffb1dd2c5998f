#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include "overlay/overlay_art.h"

class QPainter;

namespace nivlet {

// The pointer artwork rendered once per draw: an image and where the hot spot sits in it.
struct PointerSprite {
    QImage image;     // premultiplied ARGB, at the screen's pixel ratio
    QPointF hotSpot;  // in points from the image's top-left
    QColor ringColor;
    QColor ringOutline;

    // Where the sprite lands with the hot spot at |at| (points).
    QRectF placed(QPointF at) const;
};

// Renders |art| (figures with their shadows, or a cursor image) at |pixelRatio|.
PointerSprite renderSprite(const PointerArt& art, qreal pixelRatio);

// Paints one overlay's layers bottom to top (dim with its hole, the two rings, the pointer)
// into |painter|, whose device is transparent where nothing is drawn.
void paintOverlay(QPainter& painter, const QRect& bounds, const OverlayLayout& layout,
                  const PointerSprite& sprite);

// What must be repainted when the overlay goes from |before| to |after| (either may be
// absent: nothing shown), within |bounds|.
QRegion changedRegion(const QRect& bounds, const std::optional<OverlayLayout>& before,
                      const std::optional<OverlayLayout>& after, const PointerSprite& spriteBefore,
                      const PointerSprite& spriteAfter);

}  // namespace nivlet
