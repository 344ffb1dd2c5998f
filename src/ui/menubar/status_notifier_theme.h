#pragma once

#include <QString>

namespace nivlet {

// Where a panel finds the tray's themed icons when they are not installed where it looks
// (run from the build tree or from a bundle): the "icons" folder beside the program's
// own share folder (an install, a bundle), or in the build tree. Empty when neither holds
// them. |programDir| is the folder of the running program.
QString trayIconThemePath(const QString& programDir);

// Qt's StatusNotifierItem exports the icon's name but no IconThemePath: its introspection
// lists one, yet Get says there is no such property and GetAll leaves it out. This puts an
// adaptor in front of Qt's on the newest item this process shows, answering what Qt's
// answers plus IconThemePath = |path|, and tells the panels to read the icon again.
// False when no item of this process is on the bus (an XEmbed tray, say). Main thread.
bool exportIconThemePath(const QString& path);

}  // namespace nivlet
