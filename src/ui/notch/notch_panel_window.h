#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/notch/notch_controller.h"
#include "ui/notch/panel_surface.h"

class QQuickItem;
class QQuickWindow;

namespace nivlet {

// The notch panel as a Qt Quick window: 820 × 320, frameless, transparent, never focused,
// above other windows and on every workspace. The surface keeps it so and lets clicks
// reach it only inside the input area the controller sets, leaving the drawing alone;
// without one the whole window takes or ignores clicks.
class QtPanelWindow final : public PanelWindow {
  public:
    // Makes the view for |metrics| as a child of |parent|; the panel keeps it top-centred.
    using ViewFactory = std::function<QQuickItem*(NotchMetrics metrics, QQuickItem* parent)>;

    explicit QtPanelWindow(ViewFactory makeView, std::unique_ptr<PanelSurface> surface = nullptr);
    ~QtPanelWindow() override;

    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void show() override;
    void hide() override;
    void acceptInput(std::optional<Rect> area) override;
    void showView(NotchMetrics metrics) override;

    QQuickWindow& window() { return *window_; }
    QQuickItem* view() const { return view_; }

    // What the view draws now (window points): its outline as rectangles.
    std::vector<Rect> drawnArea() const;

  private:
    void centreView();
    void reshape();

    ViewFactory makeView_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* view_ = nullptr;
    std::unique_ptr<PanelSurface> surface_;
};

// The toolkit's cursor: where it is, and whether a button is held over one of our own
// windows (which is what the held-button rule needs).
class QtPointerProbe final : public PointerProbe {
  public:
    std::optional<Sample> sample() override;
};

}  // namespace nivlet
