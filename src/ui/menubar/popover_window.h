#pragma once

#include <QQuickWindow>
#include <functional>

#include "base/geometry.h"

class QQuickItem;

namespace nivlet {

// The tray's popover: a frameless popup holding the standalone dashboard. While open it
// holds the pointer and the keyboard, so a click anywhere else or Escape closes it, as does
// another window of ours taking the focus. As a window, Escape or its close button does.
class PopoverWindow final : public QQuickWindow {
    Q_OBJECT
  public:
    // Makes the view as a child of |parent|.
    using ViewFactory = std::function<QQuickItem*(QQuickItem* parent)>;

    enum class Style {
        popup,   // frameless, where it is asked, holding pointer and keyboard while open
        window,  // an ordinary window of the dashboard's size, titled, placed by the desktop
    };

    explicit PopoverWindow(const ViewFactory& makeView, Style style = Style::popup);
    ~PopoverWindow() override;

    // Opens with the dashboard at |box| (as a window: of its size, where the desktop puts
    // it, never composited). |composited|: with rounded corners, an edge and a
    // shadow around it (the window grows by kShadowMargin on each side for them); else a
    // square box with a 1-point edge, as nothing can be see-through.
    void open(const Rect& box, bool composited = false);
    static constexpr double kShadowMargin = 18;
    static constexpr double kCornerRadius = 12;
    void dismiss();
    bool isOpen() const { return isVisible(); }
    QQuickItem* view() const { return view_; }
    // Whether it holds the pointer and keyboard yet (it takes them once on screen).
    bool holdsInput() const { return grabbed_; }

  signals:
    void dismissed();

  protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void takeInput(int tries);

    Style style_;
    QQuickItem* view_ = nullptr;
    QQuickItem* shadow_ = nullptr;  // under the view
    QQuickItem* edge_ = nullptr;    // over it
    double margin_ = 0;             // from the window's edge to the box
    bool grabbed_ = false;
};

}  // namespace nivlet
