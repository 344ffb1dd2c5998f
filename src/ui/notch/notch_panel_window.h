#pragma once

#include <functional>
#include <memory>

#include "ui/notch/notch_controller.h"

class QQuickItem;
class QQuickWindow;
struct _XDisplay;

namespace nivlet {

// The notch panel as a Qt Quick window: 820 × 320, frameless, transparent, never focused,
// above other windows and on every workspace. On X11 it is a dock window (the window
// manager keeps docks in a layer above normal windows, on every workspace, out of task
// bars and window switchers, and never focuses one; an override-redirect window would be
// unmanaged, so any window the manager raises could cover it). Clicks reach it only
// inside the input area the controller sets, through the X input shape, which leaves the
// drawing alone.
class QtPanelWindow final : public PanelWindow {
  public:
    // Makes the view for |metrics| as a child of |parent|; the panel keeps it top-centred.
    using ViewFactory = std::function<QQuickItem*(NotchMetrics metrics, QQuickItem* parent)>;

    explicit QtPanelWindow(ViewFactory makeView);
    ~QtPanelWindow() override;

    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void show() override;
    void hide() override;
    void acceptInput(std::optional<Rect> area) override;
    void showView(NotchMetrics metrics) override;

    QQuickWindow& window() { return *window_; }
    QQuickItem* view() const { return view_; }

  private:
    void centreView();

    ViewFactory makeView_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* view_ = nullptr;
    _XDisplay* x11_ = nullptr;
};

// Whether the probe tells hover tracking of pointer activity, so that it can rest while the
// pointer does (XInput2 raw events; without them it polls).
enum class PointerWakes { none, rawEvents };

// The pointer as the X server knows it (position and held buttons, one round trip), in
// Qt's coordinates; the toolkit's cursor without X.
std::unique_ptr<PointerProbe> makePointerProbe(PointerWakes wakes = PointerWakes::none);

}  // namespace nivlet
