#include "ui/menubar/popover_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QSurfaceFormat>
#include <QTimer>
#include <cmath>

#include "ui/menubar/popover_placement.h"

namespace nivlet {

namespace {
constexpr int kGrabTries = 40;
constexpr int kGrabRetryMs = 25;

// The popover's frame: a soft shadow around the box, or its edge, painted over nothing else.
class FrameItem final : public QQuickPaintedItem {
  public:
    enum class Part { shadow, edge };
    FrameItem(Part part, QQuickItem* parent) : QQuickPaintedItem(parent), part_(part) {
        setAntialiasing(true);
    }
    void setLook(double margin, double radius) {
        margin_ = margin;
        radius_ = radius;
        update();
    }
    void paint(QPainter* p) override {
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF box(margin_, margin_, width() - 2 * margin_, height() - 2 * margin_);
        if (part_ == Part::edge) {
            // A light hairline: the black box stands apart from a dark desktop too.
            p->setPen(QPen(QColor(0x4a, 0x4e, 0x5a), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
            return;
        }
        // Rings of one faint strength stacked outwards, offset a little downwards: the
        // nearer the box, the more of them overlap, as desktop popups cast.
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 9));
        for (int i = int(margin_); i > 0; --i) {
            const QRectF ring = box.adjusted(-i, -i + 3, i, i + 3);
            p->drawRoundedRect(ring, radius_ + i, radius_ + i);
        }
    }

  private:
    Part part_;
    double margin_ = 0;
    double radius_ = 0;
};
}  // namespace

PopoverWindow::PopoverWindow(const ViewFactory& makeView, Style style) : style_(style) {
    if (style_ == Style::window) {
        setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
        // A fixed size: tiling desktops float it instead of stretching the dashboard.
        setMinimumSize(QSize(int(kPopoverWidth), int(kPopoverHeight)));
        setMaximumSize(QSize(int(kPopoverWidth), int(kPopoverHeight)));
    } else {
        setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    }
    // See-through where a compositor shows it (the shadow's room); black otherwise.
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setColor(Qt::black);
    setTitle(QStringLiteral("Nivlet"));
    resize(int(kPopoverWidth), int(kPopoverHeight));
    shadow_ = new FrameItem(FrameItem::Part::shadow, contentItem());
    if (makeView)
        view_ = makeView(contentItem());
    if (view_)
        view_->setParentItem(contentItem());
    edge_ = new FrameItem(FrameItem::Part::edge, contentItem());
    edge_->setZ(1);
    shadow_->setZ(-1);
    // A window of ours that comes forward (the settings from the gear, the guide from a
    // link) would open under the popover: it closes, as for a click elsewhere.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && focused != this)
            dismiss();
    });
}

PopoverWindow::~PopoverWindow() {
    delete view_;
}

void PopoverWindow::open(const Rect& box, bool composited) {
    if (style_ == Style::window)
        composited = false;
    margin_ = composited ? kShadowMargin : 0;
    const double radius = composited ? kCornerRadius : 0;
    const Rect frame{box.x - margin_, box.y - margin_, box.width + 2 * margin_,
                     box.height + 2 * margin_};
    setColor(composited ? QColor(Qt::transparent) : QColor(Qt::black));
    if (style_ == Style::window)
        resize(int(std::lround(frame.width)), int(std::lround(frame.height)));
    else
        setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                    int(std::lround(frame.width)), int(std::lround(frame.height)));
    for (QQuickItem* item : {shadow_, edge_}) {
        item->setSize(QSizeF(frame.width, frame.height));
        static_cast<FrameItem*>(item)->setLook(margin_, radius);
    }
    shadow_->setVisible(composited);
    if (view_) {
        view_->setPosition(QPointF(margin_, margin_));
        view_->setProperty("cornerRadius", radius);
    }
    show();
    raise();
    // Its controls answer the keyboard at once.
    requestActivate();
}

void PopoverWindow::dismiss() {
    if (!isVisible())
        return;
    if (grabbed_) {
        setKeyboardGrabEnabled(false);
        setMouseGrabEnabled(false);
        grabbed_ = false;
    }
    hide();
    emit dismissed();
}

bool PopoverWindow::event(QEvent* event) {
    // The close button hides it, as Escape does.
    if (event->type() == QEvent::Close) {
        event->ignore();
        dismiss();
        return true;
    }
    return QQuickWindow::event(event);
}

void PopoverWindow::exposeEvent(QExposeEvent* event) {
    QQuickWindow::exposeEvent(event);
    if (isExposed())
        takeInput(kGrabTries);
}

void PopoverWindow::takeInput(int tries) {
    // A grab needs a window on screen, and fails while another holds the pointer (the
    // press that opened the popover, until it is released): try again a little later.
    if (grabbed_ || !isVisible() || style_ == Style::window)
        return;
    grabbed_ = setMouseGrabEnabled(true);
    if (grabbed_ && !setKeyboardGrabEnabled(true)) {
        setMouseGrabEnabled(false);
        grabbed_ = false;
    }
    if (!grabbed_ && tries > 1)
        QTimer::singleShot(kGrabRetryMs, this, [this, tries] { takeInput(tries - 1); });
}

void PopoverWindow::mousePressEvent(QMouseEvent* event) {
    // While it holds the pointer, presses elsewhere arrive here, outside its own area.
    // The shadow's room around the box counts as elsewhere.
    const QPointF p = event->position();
    if (p.x() < margin_ || p.y() < margin_ || p.x() >= width() - margin_ ||
        p.y() >= height() - margin_) {
        event->accept();
        dismiss();
        return;
    }
    QQuickWindow::mousePressEvent(event);
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismiss();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

}  // namespace nivlet
