import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Nivlet.Windows
import "ink.js" as Ink
import "placement.js" as Placement

// The setup guide: three steps, where Nivlet lives, and Done.
Window {
    id: root

    required property GuideModel guide

    readonly property color secondary: Ink.secondary(palette.windowText)
    readonly property color green: Ink.good(palette.window)
    readonly property color accent: Ink.accent(palette.window)

    title: "Nivlet"
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    // The part of the screen that panels leave free (set when the window is shown): the
    // window keeps inside it, its title bar included, and scrolls what does not fit.
    property rect area: Qt.rect(0, 0, 0, 0)
    readonly property real fullHeight: content.implicitHeight + 56

    width: 772
    height: Placement.cappedHeight(fullHeight, area)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: Placement.centredX(width, area, screen)
    y: Placement.centredY(height, area, screen)
    color: palette.window

    // Movable by its background, as well as by the title bar.
    DragHandler {
        target: null
        onActiveChanged: if (active) root.startSystemMove()
    }

    // Escape closes, as dialogs do on GNOME and KDE.
    Shortcut {
        objectName: "closeShortcut"
        sequences: ["Ctrl+W", "Escape"]
        // An open sheet takes Escape for itself.
        enabled: !helpSheet.opened
        onActivated: root.close()
    }
    Shortcut {
        sequences: ["Ctrl+Q"]
        onActivated: root.guide.quit()
    }
    Shortcut {
        sequences: ["Ctrl+,"]
        onActivated: root.guide.openSettings()
    }
    // Done is the default button.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !helpSheet.opened
        onActivated: root.close()
    }

    component Secondary: Label {
        id: label
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color secondary: Ink.secondary(windowPalette.windowText)
        textFormat: Text.PlainText
        color: label.secondary
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    component CheckLabel: Row {
        id: check
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color green: Ink.good(windowPalette.window)
        property string text
        property bool bold: false
        spacing: 6
        Rectangle {
            width: 15
            height: 15
            radius: 7.5
            color: check.green
            anchors.verticalCenter: parent.verticalCenter
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "✓"
                color: "white"
                font.pixelSize: 10
                font.bold: true
            }
        }
        Label {
            textFormat: Text.PlainText
            text: check.text
            color: check.green
            font.pixelSize: 13
            font.weight: check.bold ? Font.DemiBold : Font.Normal
        }
    }

    component Step: Row {
        id: step
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color accent: Ink.accent(windowPalette.window)
        readonly property color green: Ink.good(windowPalette.window)
        required property int number
        required property bool done
        required property string title
        default property alias body: column.data
        spacing: 14

        Rectangle {
            objectName: "marker" + step.number
            width: 28
            height: 28
            radius: 14
            color: step.done ? step.green : Qt.rgba(step.accent.r, step.accent.g, step.accent.b, 0.15)
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: step.done ? "✓" : step.number
                color: step.done ? "white" : step.accent
                font.pixelSize: step.done ? 12 : 13
                font.weight: step.done ? Font.Bold : Font.DemiBold
                font.family: step.done ? "" : "monospace"
            }
        }
        Column {
            id: column
            width: 452 - 28 - 14
            spacing: 10
            Label {
                // The window's own ink: a style's label palette may not follow the desktop.
                color: Window.window ? Window.window.palette.windowText : palette.windowText
                textFormat: Text.PlainText
                topPadding: 4
                width: parent.width
                text: step.title
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
    }

    component PermissionRow: Rectangle {
        id: row
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color secondary: Ink.secondary(windowPalette.windowText)
        required property string name
        required property string explanation
        required property bool granted
        required property string action
        signal open()
        width: parent ? parent.width : 0
        height: Math.max(texts.height, control.height) + 20
        radius: 10
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.06)
        Column {
            id: texts
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - control.width - 10
            spacing: 2
            Label {
                // The window's own ink: a style's label palette may not follow the desktop.
                color: Window.window ? Window.window.palette.windowText : palette.windowText
                textFormat: Text.PlainText
                width: parent.width
                text: row.name
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.WordWrap
            }
            Label {
                textFormat: Text.PlainText
                width: parent.width
                text: row.explanation
                color: row.secondary
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }
        }
        Item {
            id: control
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: row.granted ? allowed.width : button.visible ? button.width : 0
            height: row.granted ? allowed.height : button.visible ? button.height : 0
            CheckLabel {
                id: allowed
                visible: row.granted
                text: qsTr("Allowed")
            }
            FormButton {
                id: button
                objectName: row.objectName + "Button"
                visible: !row.granted && row.action !== ""
                text: row.action
                onClicked: row.open()
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        // The window's own size, known before its content item follows it.
        width: root.width
        height: root.height
        contentWidth: width
        contentHeight: root.fullHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

    Column {
        id: content
        x: 28
        y: 28
        width: root.width - 56
        spacing: 22

        Column {
            spacing: 6
            Label {
                // The window's own ink: a style's label palette may not follow the desktop.
                color: Window.window ? Window.window.palette.windowText : palette.windowText
                textFormat: Text.PlainText
                text: qsTr("Set up Nivlet")
                font.pixelSize: 26
                font.bold: true
            }
            Label {
                textFormat: Text.PlainText
                text: qsTr("Three steps and your iPhone becomes this computer’s remote.")
                color: root.secondary
                font.pixelSize: 14
            }
        }

        Row {
            spacing: 28

            Column {
                width: 452
                spacing: 22

                Step {
                    number: 1
                    done: root.guide.accessDone
                    title: qsTr("Allow Nivlet to control this computer")
                    PermissionRow {
                        objectName: "inputRow"
                        name: qsTr("Input control")
                        // On Wayland: which way Nivlet uses, and what the desktop asks.
                        explanation: root.guide.inputText
                        granted: root.guide.trusted
                        action: root.guide.inputAction
                        onOpen: {
                            const topic = root.guide.pressInput();
                            if (topic !== "")
                                helpSheet.show(topic, root.guide.help(topic));
                        }
                    }
                    PermissionRow {
                        objectName: "bluetoothRow"
                        name: qsTr("Bluetooth")
                        // What is wrong, what to do, and that Wi-Fi works meanwhile.
                        explanation: root.guide.bluetoothText
                        granted: root.guide.bluetooth
                        action: root.guide.bluetoothAction
                        onOpen: {
                            const topic = root.guide.pressBluetooth();
                            if (topic !== "")
                                helpSheet.show(topic, root.guide.help(topic));
                        }
                    }
                }

                Step {
                    number: 2
                    done: root.guide.remoteKnown
                    title: qsTr("Get Nivlet on your iPhone")
                    Row {
                        spacing: 16
                        Rectangle {
                            objectName: "qrCard"
                            width: 120
                            height: 120
                            radius: 12
                            color: "white"
                            QrCode {
                                objectName: "qrCode"
                                x: 8
                                y: 8
                                width: 104
                                height: 104
                                text: root.guide.downloadUrl
                                Accessible.name: qsTr("Get Nivlet on your iPhone")
                                Accessible.role: Accessible.Graphic
                            }
                        }
                        Column {
                            width: 452 - 42 - 136
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Secondary {
                                width: parent.width
                                text: qsTr("Scan this code with your iPhone's camera. The Apple Watch app installs along with it.")
                            }
                            LinkText {
                                objectName: "downloadLink"
                                text: root.guide.siteHost
                                font.weight: Font.Medium
                                onActivated: root.guide.openDownloadPage()
                            }
                        }
                    }
                }

                Step {
                    number: 3
                    done: root.guide.remoteKnown
                    title: qsTr("Open Nivlet on your iPhone and tap Pair")
                    Secondary {
                        width: parent.width
                        text: qsTr("This computer appears as “%1”. No code to type.").arg(root.guide.computerName)
                    }
                    Row {
                        objectName: "waiting"
                        visible: !root.guide.remoteKnown
                        spacing: 8
                        Spinner {
                            objectName: "waitingSpinner"
                            width: 18
                            height: 18
                            running: parent.visible
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Secondary {
                            text: qsTr("Waiting for your iPhone…")
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    CheckLabel {
                        objectName: "remote"
                        visible: root.guide.remoteKnown
                        text: root.guide.remoteName
                        bold: true
                    }
                }
            }

            Column {
                width: 236
                spacing: 4

                Label {

                    // The window's own ink: a style's label palette may not follow the desktop.

                    color: Window.window ? Window.window.palette.windowText : palette.windowText
                    objectName: "homeTitle"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.guide.home === GuideHome.Tray ? qsTr("Nivlet lives in the system tray")
                          : root.guide.home === GuideHome.Background ? qsTr("Nivlet runs in the background")
                          : qsTr("Nivlet lives at the top of the screen")
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                Secondary {
                    objectName: "homeText"
                    width: parent.width
                    bottomPadding: 8
                    text: root.guide.home === GuideHome.Tray && root.guide.dashboardWindow
                          ? qsTr("Click its icon in the system tray to open its dashboard. On this desktop the dashboard is a window of its own, placed by the desktop; Escape or its close button closes it.")
                          : root.guide.home === GuideHome.Tray
                          ? qsTr("It has no window or taskbar entry. Click its icon in the system tray to open it.")
                          : root.guide.home === GuideHome.Background
                            ? qsTr("This desktop shows no tray icons, and no panel can show here. Open Nivlet again from your applications to bring back this guide; Ctrl+, opens its settings.")
                          : root.guide.home === GuideHome.Notch
                            ? qsTr("It has no window or taskbar entry. Move the pointer onto the notch at the top of the screen to open it.")
                            : qsTr("It has no window or taskbar entry. Move the pointer onto the small black panel at the top of the screen to open it.")
                }
                WherePicture {
                    // Nothing on the screen to point at.
                    visible: root.guide.home !== GuideHome.Background
                    width: parent.width
                    home: root.guide.home
                }
            }
        }

        Item {
            width: parent.width
            height: done.height
            FormButton {
                id: done
                objectName: "done"
                anchors.right: parent.right
                text: qsTr("Done")
                highlighted: true
                padding: 10
                leftPadding: 22
                rightPadding: 22
                font.pixelSize: 14
                onClicked: root.close()
            }
        }
    }
    }

    // Where no browser opens a link, the address shows, to copy.
    Connections {
        target: root.guide
        function onHelpNeeded(topic: string, sheet: var) {
            helpSheet.show(topic, sheet);
        }
    }

    HelpSheet {
        id: helpSheet
        onMore: root.guide.openInputHelp()
    }
}
