import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Nivlet.Windows

// The setup guide: three steps, where Nivlet lives, and Done.
Window {
    id: root

    required property GuideModel guide

    readonly property color secondary: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                               palette.windowText.b, 0.62)
    readonly property color green: "#2f9e44"
    readonly property color accent: palette.highlight

    title: "Nivlet"
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: 772
    height: content.implicitHeight + 56
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: screen ? (screen.width - width) / 2 + screen.virtualX : 0
    y: screen ? (screen.height - height) / 2 + screen.virtualY : 0
    color: palette.window

    Shortcut {
        sequences: ["Ctrl+W"]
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
        onActivated: root.close()
    }

    component Secondary: Label {
        color: root.secondary
        font.pixelSize: 13
        wrapMode: Text.WordWrap
    }

    component CheckLabel: Row {
        id: check
        property string text
        property bool bold: false
        spacing: 6
        Rectangle {
            width: 15
            height: 15
            radius: 7.5
            color: root.green
            anchors.verticalCenter: parent.verticalCenter
            Label {
                anchors.centerIn: parent
                text: "✓"
                color: "white"
                font.pixelSize: 10
                font.bold: true
            }
        }
        Label {
            text: check.text
            color: root.green
            font.pixelSize: 13
            font.weight: check.bold ? Font.DemiBold : Font.Normal
        }
    }

    component Step: RowLayout {
        id: step
        required property int number
        required property bool done
        required property string title
        default property alias body: column.data
        spacing: 14
        Layout.fillWidth: true

        Rectangle {
            objectName: "marker" + step.number
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: step.done ? root.green : Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.15)
            Label {
                anchors.centerIn: parent
                text: step.done ? "✓" : step.number
                color: step.done ? "white" : root.accent
                font.pixelSize: step.done ? 12 : 13
                font.weight: step.done ? Font.Bold : Font.DemiBold
                font.family: step.done ? "" : "monospace"
            }
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 10
            Label {
                Layout.topMargin: 4
                Layout.fillWidth: true
                text: step.title
                font.pixelSize: 16
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
    }

    component PermissionRow: Rectangle {
        id: row
        required property string name
        required property string explanation
        required property bool granted
        required property string action
        signal open()
        Layout.fillWidth: true
        implicitHeight: line.implicitHeight + 20
        radius: 10
        color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.06)
        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: row.name
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Label {
                    Layout.fillWidth: true
                    text: row.explanation
                    color: root.secondary
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
            CheckLabel {
                visible: row.granted
                text: qsTr("Allowed")
            }
            Button {
                visible: !row.granted
                text: row.action
                onClicked: row.open()
            }
        }
    }

    ColumnLayout {
        id: content
        x: 28
        y: 28
        width: root.width - 56
        spacing: 22

        ColumnLayout {
            spacing: 6
            Label {
                text: qsTr("Set up Nivlet")
                font.pixelSize: 26
                font.bold: true
            }
            Label {
                text: qsTr("Three steps and your iPhone becomes this computer's remote.")
                color: root.secondary
                font.pixelSize: 14
            }
        }

        RowLayout {
            spacing: 28
            Layout.fillWidth: true

            ColumnLayout {
                Layout.preferredWidth: 452
                Layout.maximumWidth: 452
                Layout.alignment: Qt.AlignTop
                spacing: 22

                Step {
                    number: 1
                    done: root.guide.accessDone
                    title: qsTr("Allow Nivlet to control this computer")
                    PermissionRow {
                        objectName: "inputRow"
                        name: qsTr("Input control")
                        explanation: qsTr("Lets Nivlet move the pointer and type.")
                        granted: root.guide.trusted
                        action: qsTr("How to Allow It")
                        onOpen: root.guide.openInputHelp()
                    }
                    PermissionRow {
                        objectName: "bluetoothRow"
                        name: qsTr("Bluetooth")
                        explanation: qsTr("Lets your iPhone and Apple Watch connect.")
                        granted: root.guide.bluetooth
                        action: qsTr("Open Bluetooth Settings")
                        onOpen: root.guide.openBluetoothSettings()
                    }
                }

                Step {
                    number: 2
                    done: root.guide.remoteKnown
                    title: qsTr("Get Nivlet on your iPhone")
                    RowLayout {
                        spacing: 16
                        Rectangle {
                            objectName: "qrCard"
                            implicitWidth: 120
                            implicitHeight: 120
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
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Secondary {
                                Layout.fillWidth: true
                                text: qsTr("Scan this code with your iPhone's camera. The Apple Watch app installs along with it.")
                            }
                            Label {
                                objectName: "downloadLink"
                                text: root.guide.siteHost
                                color: palette.link
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: root.guide.openDownloadPage()
                                }
                            }
                        }
                    }
                }

                Step {
                    number: 3
                    done: root.guide.remoteKnown
                    title: qsTr("Open Nivlet on your iPhone and tap Pair")
                    Secondary {
                        Layout.fillWidth: true
                        text: qsTr("This computer appears as “%1”. No code to type.").arg(root.guide.computerName)
                    }
                    Row {
                        objectName: "waiting"
                        visible: !root.guide.remoteKnown
                        spacing: 8
                        BusyIndicator {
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

            ColumnLayout {
                Layout.preferredWidth: 236
                Layout.maximumWidth: 236
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Label {
                    objectName: "homeTitle"
                    Layout.fillWidth: true
                    text: root.guide.home === GuideHome.tray ? qsTr("Nivlet lives in the system tray")
                                                             : qsTr("Nivlet lives at the top of the screen")
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    wrapMode: Text.WordWrap
                }
                Secondary {
                    objectName: "homeText"
                    Layout.fillWidth: true
                    text: root.guide.home === GuideHome.tray
                          ? qsTr("It has no window or taskbar entry. Click its icon in the system tray to open it.")
                          : root.guide.home === GuideHome.notch
                            ? qsTr("It has no window or taskbar entry. Move the pointer onto the notch at the top of the screen to open it.")
                            : qsTr("It has no window or taskbar entry. Move the pointer onto the small black panel at the top of the screen to open it.")
                }
                WherePicture {
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    home: root.guide.home
                }
            }
        }

        Button {
            objectName: "done"
            Layout.alignment: Qt.AlignRight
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
