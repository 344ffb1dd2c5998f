#pragma once

#include <QImage>

class QQuickWindow;

namespace nivlet {

// The pixel ratio the shots render at: the screen's (QT_SCALE_FACTOR, --scale).
qreal shotPixelRatio();

// A picture of |width| × |height| points for a shot painted by hand, at the shots' pixel
// ratio, so that what is painted in points lands on every device pixel.
QImage shotCanvas(int width, int height);

// |window| grabbed, its picture marked with the window's pixel ratio (the software
// renderer's grab says 1 whatever the ratio, and would be laid out at twice its size).
QImage grabbed(QQuickWindow& window);

}  // namespace nivlet
