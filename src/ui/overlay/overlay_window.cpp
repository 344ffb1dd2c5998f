/*
 * Keeps the last sprite and layout for one screen and repaints from them. draw and layout replace
 * one of the two and mark the area changedRegion reports; paintEvent clears that area and paints
 * it again. While the window is hidden they only store the new state.
 */
#include "ui/overlay/overlay_window.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

namespace nivlet {

OverlayWindow::OverlayWindow(QScreen* screen, const QRect& frame,
                             std::function<void(QWindow&)> prepare)
    : prepare_(std::move(prepare)) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
             Qt::NoDropShadowWindowHint);
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    if (screen)
        setScreen(screen);
    setGeometry(frame);
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::draw(const PointerArt& art) {
    PointerSprite next = renderSprite(art, devicePixelRatio());
    // Worked out before sprite_ is replaced, because the old image's area must be erased too.
    const QRegion dirty =
        changedRegion(QRect(QPoint(0, 0), size()), layout_, layout_, sprite_, next);
    sprite_ = std::move(next);
    if (!dirty.isEmpty() && isVisible())
        update(dirty);
}

void OverlayWindow::layout(const OverlayLayout& next) {
    const QRegion dirty =
        changedRegion(QRect(QPoint(0, 0), size()), layout_, next, sprite_, sprite_);
    layout_ = next;
    if (!dirty.isEmpty() && isVisible())
        update(dirty);
}

void OverlayWindow::orderFront() {
    // prepare_ needs the native handle, so create() comes first and show() after both.
    if (!handle()) {
        create();
        if (prepare_)
            prepare_(*this);
    }
    show();
    raise();
}

void OverlayWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Source mode replaces the old pixels; blending a transparent colour over them would change
    // nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region()) p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Without the clip, translucent layers would be blended a second time onto pixels not cleared
    // above, darkening the dim.
    p.setClipRegion(event->region());
    if (layout_)
        paintOverlay(p, QRect(QPoint(0, 0), size()), *layout_, sprite_);
}

void OverlayWindow::render(QImage& image) const {
    image = QImage(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio());
    image.fill(Qt::transparent);
    if (!layout_)
        return;
    QPainter p(&image);
    paintOverlay(p, QRect(QPoint(0, 0), size()), *layout_, sprite_);
}

}  // namespace nivlet
