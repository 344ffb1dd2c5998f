#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "ui/windows/permission_source.h"

namespace nivlet {

// What the in-app help sheets explain: where a button has no tool to open, the exact
// commands that do the job instead.
enum class HelpTopic { input, bluetoothOff, bluetoothService, pointerSize };

// "input", "bluetoothOff"…: the names QML passes around.
QString helpTopicName(HelpTopic topic);
std::optional<HelpTopic> helpTopicNamed(const QString& name);

// The sheet for |topic|, translated: {"title", "text", "commands"} (commands one a line).
QVariantMap helpSheet(HelpTopic topic);
// The sheet of the topic QML names; empty for a name that is no topic.
QVariantMap helpSheet(const QString& name);

// The sheet shown when no browser could open |url|: the address, to copy. QML knows it as
// the topic "address".
QVariantMap addressSheet(const QString& url);

// The Bluetooth row: its explanation, and its button (none where nothing can help: no
// adapter, or all is well). The button opens the desktop's tool where one is installed,
// else it shows a help sheet.
struct BluetoothRow {
    QString explanation;
    QString action;                 // the button's text; empty: no button
    std::optional<HelpTopic> help;  // what the button shows instead of opening a tool
    friend bool operator==(const BluetoothRow&, const BluetoothRow&) = default;
};
BluetoothRow bluetoothRow(BluetoothState state, bool toolInstalled);
// The row's button pressed, in either window: the name of the help sheet to show instead
// of a tool, else "" once |openTool| ran.
QString pressBluetoothButton(const BluetoothRow& row, const std::function<void()>& openTool);

}  // namespace nivlet
