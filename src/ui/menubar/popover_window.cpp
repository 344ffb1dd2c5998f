#include "ui/menubar/popover_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QTimer>
#include <cmath>

#include "ui/menubar/popover_placement.h"

namespace nivlet {

namespace {
constexpr int kGrabTries = 40;
constexpr int kGrabRetryMs = 25;
}  // namespace

PopoverWindow::PopoverWindow(const ViewFactory& makeView) {
    setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setColor(Qt::black);
    setTitle(QStringLiteral("Nivlet"));
    resize(int(kPopoverWidth), int(kPopoverHeight));
    if (makeView)
        view_ = makeView(contentItem());
    if (view_)
        view_->setParentItem(contentItem());
}

PopoverWindow::~PopoverWindow() {
    delete view_;
}

void PopoverWindow::open(const Rect& frame) {
    setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
                int(std::lround(frame.height)));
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

void PopoverWindow::exposeEvent(QExposeEvent* event) {
    QQuickWindow::exposeEvent(event);
    if (isExposed())
        takeInput(kGrabTries);
}

void PopoverWindow::takeInput(int tries) {
    // A grab needs a window on screen, and fails while another holds the pointer (the
    // press that opened the popover, until it is released): try again a little later.
    if (grabbed_ || !isVisible())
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
    const QPointF p = event->position();
    if (p.x() < 0 || p.y() < 0 || p.x() >= width() || p.y() >= height()) {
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
