#pragma once

#include <QUrl>

#include "ui/notch/notch_geometry.h"

class QQmlEngine;
class QQuickItem;

namespace nivlet {

class LiveBridge;

// Where the view sits: the notch panel, or the tray's popover (always expanded).
enum class NotchHome { panel, popover };

// The view in the module Nivlet.Notch. A program that names it has the module.
extern const QUrl kNotchViewUrl;

// Makes a NotchView for |metrics| as a child of |parent| (the popover passes
// kPopoverMetrics). Its size follows its mode; the host keeps it top-centred. |animated|
// off makes every change land at once (still pictures, tests). Null on a QML error, which
// goes to standard error.
QQuickItem* makeNotchView(QQmlEngine& engine, LiveBridge& live, NotchMetrics metrics,
                          NotchHome host, QQuickItem* parent, bool animated = true);

}  // namespace nivlet
