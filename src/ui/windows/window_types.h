#pragma once

class QQmlEngine;

namespace nivlet {

// Registers the windows' C++ types for QML (once per process) and gives the one engine
// the windows are built with, made on first use on the main thread.
QQmlEngine& windowsEngine();

}  // namespace nivlet
