#pragma once

#include "live/device_info.h"
#include "live/live.h"
#include "ui/notch/notch_geometry.h"
#include "ui/notch/notch_view.h"

class QQuickItem;

namespace nivlet {

class ShotStage;

// |device| as the one remote, live.
void goLive(Live& live, const DeviceInfo& device);

// A NotchView on |stage| as its home shows it: top-centred in the panel's window, kept
// so as its size follows the mode, or filling the popover. Null on a QML error.
QQuickItem* loadNotchView(ShotStage& stage, NotchMetrics metrics, NotchHome home, bool animated);

}  // namespace nivlet
