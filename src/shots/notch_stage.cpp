/*
 * Puts a Live into its connected state and loads the notch view into a stage at the size of its
 * home.
 */
#include "shots/notch_stage.h"

#include <QQuickItem>
#include <QQuickWindow>

#include "shots/shot_stage.h"

namespace nivlet {

void goLive(Live& live, const DeviceInfo& device) {
    live.devices.set({device});
    live.active.set(device);
    live.phase.set(Live::Phase::live);
}

QQuickItem* loadNotchView(ShotStage& stage, NotchMetrics metrics, NotchHome home, bool animated) {
    const bool popover = home == NotchHome::popover;
    const QSize size = popover ? QSize(600, 248) : QSize(int(kPanelWidth), int(kPanelHeight));
    QQuickItem* view = stage.load(kNotchViewUrl, size,
                                  {{"notchWidth", metrics.width},
                                   {"notchHeight", metrics.height},
                                   {"standalone", popover},
                                   {"animated", animated}});
    if (!view)
        return nullptr;
    QQuickWindow* window = stage.window();
    // Only x is set, so the view stays at the top. In a window 820 wide, a 600 wide dashboard
    // lands at x = 110.
    auto centre = [view, window] { view->setX((window->width() - view->width()) / 2); };
    centre();
    // With the view as context, the connection ends when the view is deleted.
    QObject::connect(view, &QQuickItem::widthChanged, view, centre);
    return view;
}

}  // namespace nivlet
