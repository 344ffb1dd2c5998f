#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "overlay/big_pointer.h"

class QWindow;

namespace nivlet {

// Overlay windows on Qt's screens, refreshed by a timer at the screen's refresh rate.
class QtOverlayHost final : public OverlayHost {
  public:
    struct Deps {
        // False when an overlay cannot be transparent here (no compositing manager); asked
        // before every panel.
        std::function<bool()> canBeTransparent;
        // Runs on each overlay window once it exists, before it shows.
        std::function<void(QWindow&)> prepare;
    };
    explicit QtOverlayHost(Deps deps = {});
    ~QtOverlayHost() override;

    std::vector<Rect> screens() override;
    Subscription watchScreens(std::function<void()> changed) override;
    std::unique_ptr<OverlayPanel> makePanel(std::size_t index, const Rect& frame) override;
    std::unique_ptr<Cancelable> refresh(OverlayPanel& first, std::function<void()> frame) override;

    // The refresh interval for a screen of |hertz| (60 Hz when it does not say).
    static int intervalMs(double hertz);

  private:
    Deps deps_;
};

}  // namespace nivlet
