/*
 * Hosts one Qt Quick item in a transparent window and keeps the shape known to the surface in step
 * with it. showView builds the item and ties its size and outline signals to centreView and
 * reshape, which trace the outline into rectangles for the surface. Clicks take another way:
 * acceptInput hands the area to the surface, or toggles a window flag when there is none.
 */
#include "ui/notch/notch_panel_window.h"

#include "ui/notch/notch_items.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTransform>
#include <cmath>

namespace nivlet {

QtPanelWindow::QtPanelWindow(ViewFactory makeView, std::unique_ptr<PanelSurface> surface)
    : makeView_(std::move(makeView)),
      window_(std::make_unique<QQuickWindow>()),
      surface_(std::move(surface)) {
    // The alpha channel has to be asked for before the native window exists, and prepare below may
    // make it.
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8);
    window_->setFormat(format);
    window_->setColor(Qt::transparent);
    window_->setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                      Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                      (surface_ ? Qt::Window : Qt::WindowTransparentForInput | Qt::Tool));
    window_->setTitle(QStringLiteral("Nivlet"));
    window_->resize(int(kPanelWidth), int(kPanelHeight));
    // prepare comes first; the empty area then lets clicks fall through until acceptInput names
    // one.
    if (surface_) {
        surface_->prepare(*window_);
        surface_->acceptInput(*window_, std::nullopt);
    }
}

QtPanelWindow::~QtPanelWindow() {
    delete view_;
}

void QtPanelWindow::setFrame(const Rect& frame) {
    window_->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                         int(std::lround(frame.width)), int(std::lround(frame.height)));
}

Rect QtPanelWindow::frame() const {
    const QRect g = window_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void QtPanelWindow::show() {
    window_->show();
    window_->raise();
}

void QtPanelWindow::hide() {
    window_->hide();
}

void QtPanelWindow::acceptInput(std::optional<Rect> area) {
    if (surface_) {
        surface_->acceptInput(*window_, area);
        // A compositor may have come or gone since the last change of shape.
        reshape();
        return;
    }
    // Elsewhere the whole window takes or ignores clicks.
    window_->setFlag(Qt::WindowTransparentForInput, !area.has_value());
}

void QtPanelWindow::showView(NotchMetrics metrics) {
    delete view_;
    view_ = makeView_ ? makeView_(metrics, window_->contentItem()) : nullptr;
    if (!view_)
        return;
    view_->setParentItem(window_->contentItem());
    // With view_ as the context, these connections end when the view is deleted. A new width moves
    // the left edge and so needs centring; a new height leaves the top at 0 and changes only the
    // shape.
    QObject::connect(view_, &QQuickItem::widthChanged, view_, [this] { centreView(); });
    // The window keeps the view's shape, frame by frame while it animates.
    QObject::connect(view_, &QQuickItem::heightChanged, view_, [this] { reshape(); });
    if (auto* outline = view_->findChild<NotchShapeItem*>())
        QObject::connect(outline, &NotchShapeItem::shapeChanged, view_, [this] { reshape(); });
    centreView();
}

std::vector<Rect> QtPanelWindow::drawnArea() const {
    std::vector<Rect> area;
    if (!view_)
        return area;
    const QPointF at = view_->position();
    QPainterPath path;
    if (auto* outline = view_->findChild<NotchShapeItem*>(); outline && outline->isVisible())
        path = notchOutline(QRectF(0, 0, view_->width(), view_->height()), outline->flare(),
                            outline->bottomRadius());
    else
        path.addRect(QRectF(0, 0, view_->width(), view_->height()));
    // Cut in device pixels: whole points would step the curves in 2-pixel stairs at 2x.
    const double k = window_->devicePixelRatio();
    // The path is moved into the window and then scaled, so rounding happens on device pixels. A
    // view 301 wide sits at x = 259.5; at 2x that is pixel 519, and dividing by k below gives
    // 259.5 back.
    const QRegion region(
        QTransform::fromScale(k, k).map(path.translated(at)).toFillPolygon().toPolygon(),
        Qt::WindingFill);
    for (const QRect& r : region)
        area.push_back({r.x() / k, r.y() / k, r.width() / k, r.height() / k});
    return area;
}

void QtPanelWindow::reshape() {
    if (surface_ && view_)
        surface_->drawnArea(*window_, drawnArea());
}

// Needs a view. The position is set before reshape, because drawnArea reads it: a view 400 wide
// gets x = (820 - 400) / 2 = 210.
void QtPanelWindow::centreView() {
    // The view grows downwards and equally to both sides from the top centre.
    view_->setPosition({(kPanelWidth - view_->width()) / 2, 0});
    reshape();
}

std::optional<PointerProbe::Sample> QtPointerProbe::sample() {
    const QPoint p = QCursor::pos();
    return Sample{{double(p.x()), double(p.y())}, QGuiApplication::mouseButtons() != Qt::NoButton};
}

}  // namespace nivlet
