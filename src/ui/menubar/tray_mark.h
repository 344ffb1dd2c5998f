#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

#include "live/live.h"

namespace nivlet {

// "Active", "Paused" or "Waiting": how the tray names a phase.
QString phaseLabel(Live::Phase phase);
// "Nivlet · " and the phase label.
QString trayToolTip(Live::Phase phase);

// The mark in outline, |pixels| square: the trail and the tip, the tip hollow while paused,
// the trail broken in three dashes while no remote drives input; light line art in a dark
// rim, at full strength, so it reads on light and dark panels. With |ink| (a tray whose
// backdrop we know): in that one colour, without the rim.
QImage renderTrayMark(int pixels, Live::Phase phase, std::optional<QColor> ink = std::nullopt);
// The themed icon of a phase, as installed in hicolor: "app.nivlet.Nivlet-live-symbolic".
QString trayIconName(Live::Phase phase);
// The mark at the sizes trays ask for, each also at twice its size for dense screens. The
// icon carries trayIconName as its name, so a StatusNotifierItem host can take the theme's
// (recoloured) icon, while an XEmbed tray, which we paint ourselves, gets the drawn mark
// (in |ink| when given).
QIcon trayIcon(Live::Phase phase, std::optional<QColor> ink = std::nullopt);

}  // namespace nivlet
