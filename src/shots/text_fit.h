#pragma once

#include <QString>
#include <functional>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace nivlet {

// A text of a view that does not fit where it is laid out.
struct TextMisfit {
    QString text;
    QString why;  // "elided", "wider than its box", "taller than its box", "outside the window"
    friend bool operator==(const TextMisfit&, const TextMisfit&) = default;
};

// The visible texts under |root| that are elided, laid out narrower or lower than they
// draw, or reach past the window, a clipping item or a filled box around them. Texts in a
// scrolling area may lie above or below it.
std::vector<TextMisfit> textMisfits(QQuickItem* root);

// Told of every window a shot grabs, just before the grab (for the tests that look at
// what the shots show); none by default.
void setGrabWatch(std::function<void(QQuickWindow&)> watch);
void aboutToGrab(QQuickWindow& window);

}  // namespace nivlet
