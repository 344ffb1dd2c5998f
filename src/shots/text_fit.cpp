#include "shots/text_fit.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace nivlet {

namespace {

std::function<void(QQuickWindow&)>& grabWatch() {
    static std::function<void(QQuickWindow&)> watch;
    return watch;
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    return true;
}

// Half a point of rounding between a layout's width and the text's own.
constexpr qreal kSlack = 0.5;

void check(QQuickItem* text, QRectF window, std::vector<TextMisfit>& out) {
    const QString shownText = text->property("text").toString();
    if (shownText.trimmed().isEmpty() || !shown(text))
        return;
    const auto add = [&](const char* why) { out.push_back({shownText, QString::fromLatin1(why)}); };
    if (text->property("truncated").toBool()) {
        add("elided");
        return;
    }
    const int wrap = text->property("wrapMode").toInt();  // 0: no wrapping
    const int elide = text->property("elide").toInt();    // 3: none
    const qreal drawnWidth = text->property("contentWidth").toReal();
    const qreal drawnHeight = text->property("contentHeight").toReal();
    if (wrap == 0 && elide == 3 && drawnWidth > text->width() + kSlack)
        add("wider than its box");
    else if (drawnHeight > text->height() + kSlack)
        add("taller than its box");
    // Where it draws: its box, and to the right of it a line that does not fit.
    const qreal drawnRight =
        wrap == 0 && elide == 3 ? std::max(text->width(), drawnWidth) : text->width();
    const QRectF drawn(0, 0, drawnRight, std::max(text->height(), drawnHeight));
    // Each direction on its own: a text scrolled below a clipping view is still beside
    // nothing it should not be.
    qreal left = window.left(), right = window.right();
    qreal top = window.top(), bottom = window.bottom();
    bool scrolls = false;
    for (QQuickItem* a = text->parentItem(); a; a = a->parentItem()) {
        if (a->inherits("QQuickFlickable"))
            scrolls = true;
        // A clipping item, and a filled box around it (a card, a button): a text that
        // reaches past one is cut or spills over its edge.
        const bool box = a->inherits("QQuickRectangle") &&
                         a->property("color").value<QColor>().alpha() > 0 && a->width() > 0 &&
                         a->height() > 0;
        if (a->clip() || box) {
            const QRectF r = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
            left = std::max(left, r.left());
            right = std::min(right, r.right());
            top = std::max(top, r.top());
            bottom = std::min(bottom, r.bottom());
        }
    }
    const QRectF scene = text->mapRectToScene(drawn);
    // In a scrolling area a text may lie above or below what shows, never beside it.
    const bool across = scene.left() < left - kSlack || scene.right() > right + kSlack;
    const bool along = scene.top() < top - kSlack || scene.bottom() > bottom + kSlack;
    if (across || (along && !scrolls))
        add("outside the window");
}

void walk(QQuickItem* item, QRectF window, std::vector<TextMisfit>& out) {
    if (item->inherits("QQuickText"))
        check(item, window, out);
    for (QQuickItem* child : item->childItems()) walk(child, window, out);
}

}  // namespace

std::vector<TextMisfit> textMisfits(QQuickItem* root) {
    std::vector<TextMisfit> out;
    if (!root)
        return out;
    QRectF window(0, 0, root->width(), root->height());
    if (root->window())
        window = QRectF(0, 0, root->window()->width(), root->window()->height());
    walk(root, window, out);
    return out;
}

void setGrabWatch(std::function<void(QQuickWindow&)> watch) {
    grabWatch() = std::move(watch);
}

void aboutToGrab(QQuickWindow& window) {
    if (grabWatch())
        grabWatch()(window);
}

}  // namespace nivlet
