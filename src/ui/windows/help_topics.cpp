/*
 * Supplies the guide's help sheets and decides what the Bluetooth row says and what its button
 * does. A sheet is a map of title, text and commands, built from a constant table at each call so
 * that it follows the current translation. bluetoothRow() picks the texts and, where a sheet
 * should open, its topic; pressBluetoothButton() later reads that topic and answers its name,
 * which helpSheet() turns back into a sheet. Topic names are therefore keys shared with callers
 * and must stay in step with them.
 */
#include "ui/windows/help_topics.h"

#include <QCoreApplication>

namespace nivlet {

namespace {

// The "Help" context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup misses and
// the English source text is shown.
QString helpText(const char* text) {
    return QCoreApplication::translate("Help", text);
}

// Title and text are kept as untranslated source strings, because the table is set up before a
// translator can be installed.
struct Topic {
    HelpTopic topic;
    const char* name;
    const char* title;
    const char* text;
    const char* commands;  // shell lines, never translated
};

// The first row doubles as the fallback in topicOf(), so moving another topic to the front changes
// what an unlisted one shows. Names must be unique: a lookup stops at the first match.
const Topic kTopics[] = {
    {HelpTopic::input, "input", QT_TRANSLATE_NOOP("Help", "Allow input control"),
     QT_TRANSLATE_NOOP("Help",
                       "In an X11 session Nivlet needs nothing. In a Wayland session, or "
                       "without a display, it posts input through /dev/uinput, which your user "
                       "must be allowed to write. The Nivlet package installs a rule for that; "
                       "these commands apply it at once, without a restart. From a source "
                       "build, first copy packaging/70-nivlet.rules to /etc/udev/rules.d/."),
     "sudo modprobe uinput uhid\nsudo udevadm control --reload\nsudo udevadm trigger"},
    {HelpTopic::bluetoothOff, "bluetoothOff", QT_TRANSLATE_NOOP("Help", "Switch Bluetooth on"),
     QT_TRANSLATE_NOOP("Help",
                       "Bluetooth is switched off. These commands switch it on; the first lifts "
                       "a block that airplane mode or a switch may have set. Your iPhone and "
                       "Apple Watch can still connect over Wi-Fi."),
     "rfkill unblock bluetooth\nbluetoothctl power on"},
    {HelpTopic::bluetoothService, "bluetoothService",
     QT_TRANSLATE_NOOP("Help", "Start the Bluetooth service"),
     QT_TRANSLATE_NOOP("Help",
                       "The Bluetooth service (BlueZ) is not running, or not installed. These "
                       "commands install it where it is missing and start it now and at every "
                       "boot. Your iPhone and Apple Watch can still connect over Wi-Fi."),
     "sudo apt install bluez\nsudo systemctl enable --now bluetooth"},
    {HelpTopic::pointerSize, "pointerSize", QT_TRANSLATE_NOOP("Help", "Make the pointer bigger"),
     QT_TRANSLATE_NOOP("Help",
                       "Nivlet knows no settings tool on this desktop. On GNOME and desktops "
                       "like it, the first command sets the size at once; elsewhere, the "
                       "second adds it to ~/.Xresources, and it applies from the next login."),
     "gsettings set org.gnome.desktop.interface cursor-size 48\n"
     "echo 'Xcursor.size: 48' >> ~/.Xresources"},
};

const Topic& topicOf(HelpTopic topic) {
    for (const Topic& t : kTopics) {
        if (t.topic == topic)
            return t;
    }
    // A topic without a row gets the input sheet, which keeps the returned reference valid.
    return kTopics[0];
}

}  // namespace

QString helpTopicName(HelpTopic topic) {
    return QString::fromLatin1(topicOf(topic).name);
}

std::optional<HelpTopic> helpTopicNamed(const QString& name) {
    for (const Topic& t : kTopics) {
        // The match is exact and case-sensitive: "input" is found, "Input" is not.
        if (name == QLatin1String(t.name))
            return t.topic;
    }
    return std::nullopt;
}

// Uses the same three keys as helpSheet(), so a view can show either in the same way. The address
// takes the place of the commands and is passed on untranslated.
QVariantMap addressSheet(const QString& url) {
    return {{QStringLiteral("title"),
             helpText(QT_TRANSLATE_NOOP("Help", "Open the page in a browser"))},
            {QStringLiteral("text"),
             helpText(QT_TRANSLATE_NOOP("Help",
                                        "Nivlet couldn’t start a web browser on this computer. "
                                        "Open this address in one, here or on your phone."))},
            {QStringLiteral("commands"), url}};
}

QVariantMap helpSheet(HelpTopic topic) {
    const Topic& t = topicOf(topic);
    return {{QStringLiteral("title"), helpText(t.title)},
            {QStringLiteral("text"), helpText(t.text)},
            {QStringLiteral("commands"), QString::fromLatin1(t.commands)}};
}

QVariantMap helpSheet(const QString& name) {
    const auto topic = helpTopicNamed(name);
    // An unknown name yields an empty map, which callers can tell from a real sheet.
    return topic ? helpSheet(*topic) : QVariantMap();
}

QString pressBluetoothButton(const BluetoothRow& row, const std::function<void()>& openTool) {
    // A topic takes precedence, and the tool is then not started. With Bluetooth off and no tool
    // installed, the row carries bluetoothOff and the caller gets "bluetoothOff"; with a tool the
    // topic is absent, openTool runs and the answer is empty.
    if (row.help)
        return helpTopicName(*row.help);
    if (openTool)
        openTool();
    return {};
}

// Each result holds the explanation, the button's text and the topic of a sheet. The last two must
// agree: a "How to" label needs a topic, or a press would try to open the tool instead.
BluetoothRow bluetoothRow(BluetoothState state, bool toolInstalled) {
    //: Button
    const QString open = helpText(QT_TRANSLATE_NOOP("Help", "Open Bluetooth Settings"));
    switch (state) {
        case BluetoothState::ready:
            return {
                helpText(QT_TRANSLATE_NOOP("Help", "Lets your iPhone and Apple Watch connect.")),
                {},
                std::nullopt};
        // Reads like the ready state, but offers the settings tool where there is one; without it
        // the button's text stays empty.
        case BluetoothState::unknown:
            return {
                helpText(QT_TRANSLATE_NOOP("Help", "Lets your iPhone and Apple Watch connect.")),
                toolInstalled ? open : QString(), std::nullopt};
        case BluetoothState::off:
            return {
                helpText(QT_TRANSLATE_NOOP(
                    "Help",
                    "Bluetooth is switched off. Switch it on to let your iPhone and Apple "
                    "Watch connect; Wi-Fi works without it.")),
                //: Button
                toolInstalled ? open : helpText(QT_TRANSLATE_NOOP("Help", "How to Switch It On")),
                toolInstalled ? std::nullopt : std::optional(HelpTopic::bluetoothOff)};
        // No setting can supply an adapter, so an installed tool makes no difference and no action
        // is offered.
        case BluetoothState::noAdapter:
            return {helpText(QT_TRANSLATE_NOOP(
                        "Help",
                        "This computer has no Bluetooth adapter. Your iPhone and Apple Watch "
                        "can still connect over Wi-Fi.")),
                    {},
                    std::nullopt};
        // Points to the sheet even when a tool is installed, since the sheet holds the commands
        // that start the service.
        case BluetoothState::noService:
            return {helpText(QT_TRANSLATE_NOOP(
                        "Help",
                        "The Bluetooth service is not running. Your iPhone and Apple Watch can "
                        "still connect over Wi-Fi.")),
                    //: Button
                    helpText(QT_TRANSLATE_NOOP("Help", "How to Start It")),
                    HelpTopic::bluetoothService};
    }
    // Reached only for a value outside the cases above; the row is then empty. Having no default
    // case lets a compiler warn when a new state is not handled.
    return {};
}

}  // namespace nivlet
