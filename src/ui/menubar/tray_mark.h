#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include "live/live.h"

namespace nivlet {

// "Active", "Paused" or "Waiting": how the tray names a phase.
QString phaseLabel(Live::Phase phase);
// "Nivlet · " and the phase label.
QString trayToolTip(Live::Phase phase);

// The mark in outline, |pixels| square: the trail and the tip, the tip hollow while paused,
// the trail broken in three dashes while no remote drives input; light line art in a dark
// rim, at full strength, so it reads on light and dark panels.
QImage renderTrayMark(int pixels, Live::Phase phase);
// The mark at the sizes trays ask for, each also at twice its size for dense screens.
QIcon trayIcon(Live::Phase phase);

}  // namespace nivlet
