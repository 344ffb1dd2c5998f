#pragma once

#include <memory>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace nivlet {

// Registers the windows' C++ types for QML, once per process.
void registerWindowTypes();

// Builds the window of |qmlUrl| with |model| as its property |property|, in |engine| (made
// on first use). The window then owns the model. Null (the model deleted, one warning
// naming |what|) when the view does not load.
QQuickWindow* buildWindow(std::unique_ptr<QQmlEngine>& engine, const char* qmlUrl,
                          const char* property, QObject* model, const char* what);

}  // namespace nivlet
