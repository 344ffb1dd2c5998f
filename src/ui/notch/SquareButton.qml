// A 24 × 24 header button: a rounded square with a symbol, clickable anywhere inside.
import QtQuick
import QtQuick.Controls.Basic
import Nivlet.Common
import Nivlet.Notch

Item {
    id: button

    property string symbol
    property real symbolSize: 10
    property real symbolRotation: 0
    property color symbolColour: NivletPalette.secondaryText
    property bool badge: false
    property string tip

    // Whether the tip is asked for now (before its delay).
    readonly property bool tipShown: area.containsMouse && !area.used && tip !== ""

    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: NivletPalette.controlFill
        border.color: NivletPalette.hairline
        border.width: 1
    }
    Symbol {
        anchors.centerIn: parent
        width: button.symbolSize + 2
        height: button.symbolSize + 2
        name: button.symbol
        color: button.symbolColour
        rotation: button.symbolRotation
    }
    Rectangle {
        objectName: "badge"
        visible: button.badge
        width: 7
        height: 7
        radius: 3.5
        color: NivletPalette.accent
        // Its own top-right corner on the button's, then 2 points right and 2 up.
        x: parent.width - width + 2
        y: -2
    }
    MouseArea {
        id: area
        // A click answers the question the tip asked: it stays hidden until the pointer
        // leaves and comes back.
        property bool used: false
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            used = true;
            button.clicked();
        }
        onContainsMouseChanged: if (!containsMouse) used = false
    }
    ToolTip.visible: tipShown
    ToolTip.text: button.tip
    ToolTip.delay: 600
}
