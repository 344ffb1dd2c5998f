#pragma once

#include <QRasterWindow>
#include <functional>
#include <optional>

#include "overlay/big_pointer.h"
#include "ui/overlay/overlay_painter.h"

class QScreen;

namespace nivlet {

// One screen's overlay: a borderless, click-through, always-on-top window with an alpha
// channel that never takes focus. It repaints only the parts a layout changed.
class OverlayWindow final : public QRasterWindow, public OverlayPanel {
    Q_OBJECT
  public:
    // |prepare| runs once the native window exists, before it is shown (the X11 touches:
    // every workspace).
    OverlayWindow(QScreen* screen, const QRect& frame, std::function<void(QWindow&)> prepare = {});
    ~OverlayWindow() override;

    void draw(const PointerArt& art) override;
    void layout(const OverlayLayout& layout) override;
    // Nothing to do on X11: any client may read the screen, so the overlay cannot be left
    // out of recordings.
    void setSharing(Sharing) override {}
    void orderFront() override;

    const std::optional<OverlayLayout>& shown() const { return layout_; }
    // Paints the whole overlay into |image| as the window shows it (tests, shots).
    void render(QImage& image) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(QWindow&)> prepare_;
    PointerSprite sprite_;
    std::optional<OverlayLayout> layout_;
};

}  // namespace nivlet
