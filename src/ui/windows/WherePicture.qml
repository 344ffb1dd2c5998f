import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Nivlet.Windows

// Two mock-ups of the top of a screen: the pointer reaching Nivlet, then Nivlet open.
// Decorative: assistive technologies skip it; always drawn left to right.
Column {
    id: picture

    required property int home

    readonly property bool atTop: home !== GuideHome.Tray

    spacing: 6
    Accessible.ignored: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    component Pointer: Shape {
        width: 12
        height: 17
        ShapePath {
            fillColor: "white"
            strokeColor: "black"
            strokeWidth: 1
            startX: 0.5; startY: 0.5
            PathLine { x: 0.5; y: 14 }
            PathLine { x: 4; y: 10.8 }
            PathLine { x: 7; y: 16.5 }
            PathLine { x: 9.3; y: 15.4 }
            PathLine { x: 6.5; y: 9.8 }
            PathLine { x: 11; y: 9.8 }
            PathLine { x: 0.5; y: 0.5 }
        }
    }

    // Reaches no ids outside itself: what it shows comes in as properties.
    component Screen: Rectangle {
        id: screen
        required property bool atTop
        property bool open: false
        default property alias extra: overlay.data
        width: parent ? parent.width : 0
        height: 104
        radius: 12
        border.width: 1
        border.color: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.12)
        clip: true
        gradient: Gradient {
            GradientStop { position: 0; color: "#9cc3e6" }
            GradientStop { position: 1; color: "#d9c7ef" }
        }

        // The desktop's top panel: a launcher dot on the left, network and battery right.
        Rectangle {
            id: strip
            x: 1; y: 1
            width: parent.width - 2
            height: 22
            radius: 11
            color: Qt.rgba(0.1, 0.1, 0.12, 0.55)
            Rectangle {  // square bottom corners
                y: 11
                width: parent.width
                height: 11
                color: parent.color
            }
            Rectangle {
                x: 10; anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: "white"
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                // Nivlet's tray icon, only where it lives in the tray.
                Rectangle {
                    objectName: "trayIcon"
                    visible: !screen.atTop
                    width: 12; height: 12; radius: 3
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        anchors.centerIn: parent
                        width: 5; height: 5; radius: 2.5
                        color: "#1d1d1f"
                    }
                }
                Label {  // network
                    textFormat: Text.PlainText
                    text: "◠"
                    color: "white"
                    font.pixelSize: 11
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {  // battery at three quarters
                    width: 18; height: 9; radius: 2
                    color: "transparent"
                    border.color: "white"
                    border.width: 1
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        x: 2; y: 2
                        width: (parent.width - 4) * 0.75
                        height: parent.height - 4
                        radius: 1
                        color: "white"
                    }
                }
            }
        }
        Item {
            id: overlay
            anchors.fill: parent
        }
    }

    // 1: the pointer goes to Nivlet.
    Screen {
        atTop: picture.atTop
        Rectangle {  // the closed panel at the top centre
            visible: picture.atTop
            anchors.horizontalCenter: parent.horizontalCenter
            // Its top corners sit above the edge, so only the bottom ones show rounded.
            y: -8
            width: picture.home === GuideHome.Notch ? 64 : 34
            height: (picture.home === GuideHome.Notch ? 22 : 9) + 8
            radius: 8
            color: "black"
        }
        Pointer {
            x: picture.atTop ? parent.width / 2 + 4 : parent.width - 50
            y: picture.atTop ? 30 : 10
        }
    }

    Label {
        objectName: "whereArrow"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        // The window's ink: the style's own stays dark on a dark desktop.
        color: Window.window ? Window.window.palette.windowText : palette.windowText
        text: "↓"
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    // 2: Nivlet open.
    Screen {
        atTop: picture.atTop
        Rectangle {  // the open panel grows from the top centre
            visible: picture.atTop
            anchors.horizontalCenter: parent.horizontalCenter
            y: -16
            width: 150
            height: 74 + 16
            radius: 16
            color: "black"
            Column {
                x: 14; y: 44
                spacing: 7
                Rectangle { width: 60; height: 6; radius: 3; color: "#5ac8fa" }
                Rectangle { width: 110; height: 5; radius: 2.5; color: "#48484a" }
                Rectangle { width: 90; height: 5; radius: 2.5; color: "#48484a" }
            }
        }
        Rectangle {  // the popover under the tray icon
            visible: !picture.atTop
            x: parent.width - 150
            y: 28
            width: 130
            height: 68
            radius: 10
            color: "#1d1d1f"
            Column {
                x: 12; y: 14
                spacing: 8
                Rectangle { width: 56; height: 6; radius: 3; color: "#5ac8fa" }
                Rectangle { width: 100; height: 5; radius: 2.5; color: "#48484a" }
                Rectangle { width: 80; height: 5; radius: 2.5; color: "#48484a" }
            }
        }
        Pointer {
            x: picture.atTop ? parent.width / 2 + 30 : parent.width - 50
            y: picture.atTop ? 50 : 10
        }
    }
}
