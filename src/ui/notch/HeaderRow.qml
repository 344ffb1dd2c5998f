// The row beside the notch: mark, title, pin and settings buttons, status dot.
import QtQuick
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

RowLayout {
    id: row

    required property LiveBridge live
    required property string mode
    required property bool standalone
    required property real notchWidth
    required property bool overNotch
    required property color statusColour
    property int fadeMs: 0
    // Fading out is quicker: the items are gone before the shrinking shape reaches them.
    property int fadeOutMs: 0
    property int phaseMs: 0
    property int blinkMs: 0

    readonly property bool expanded: mode === "expanded"
    readonly property bool linked: live.phase === LivePhase.Live || live.phase === LivePhase.Paused
    // 24 points, or less in a strip too low for them to keep clear of the screen's edge.
    readonly property real buttonSide: Math.min(24, height - 4)

    spacing: 8

    Item {
        Layout.preferredWidth: 14
        Layout.minimumWidth: 14
        Layout.preferredHeight: 14
        Layout.alignment: Qt.AlignVCenter
        TrailMark {
            anchors.fill: parent
            visible: row.expanded
            trail: row.linked ? NivletPalette.accent : NivletPalette.muted
            tip: NivletPalette.primaryText
            Behavior on trail {
                ColorAnimation { duration: row.phaseMs; easing: NotchLayout.spring }
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        text: "Nivlet"
        color: NivletPalette.primaryText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        Layout.alignment: Qt.AlignVCenter
        opacity: row.expanded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            id: fade1
            NumberAnimation { duration: fade1.targetValue > 0 ? row.fadeMs : row.fadeOutMs }
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: row.mode === "toast" ? row.notchWidth : 0
    }

    SquareButton {
        objectName: "pinButton"
        symbol: row.live.pinned ? "pin.fill" : "pin"
        symbolSize: 10
        symbolRotation: 45
        symbolColour: row.live.pinned ? NivletPalette.primaryText : NivletPalette.secondaryText
        tip: qsTr("Keep open")
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: row.buttonSide
        Layout.preferredHeight: row.buttonSide
        opacity: row.expanded && !row.standalone ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            id: fade2
            NumberAnimation { duration: fade2.targetValue > 0 ? row.fadeMs : row.fadeOutMs }
        }
        onClicked: row.live.togglePinned()
    }

    SquareButton {
        objectName: "settingsButton"
        symbol: "gearshape"
        symbolSize: 11
        symbolColour: NivletPalette.secondaryText
        badge: row.live.updateReady
        tip: row.live.updateReady ? qsTr("Update available") : qsTr("Settings")
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: row.buttonSide
        Layout.preferredHeight: row.buttonSide
        opacity: row.expanded ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            id: fade3
            NumberAnimation { duration: fade3.targetValue > 0 ? row.fadeMs : row.fadeOutMs }
        }
        onClicked: row.live.openSettings()
    }

    Rectangle {
        id: dot
        objectName: "statusDot"
        readonly property real side: row.overNotch ? 5 : 6
        Layout.preferredWidth: side
        Layout.minimumWidth: side
        Layout.maximumWidth: side
        Layout.preferredHeight: side
        Layout.alignment: Qt.AlignVCenter
        radius: side / 2
        color: row.statusColour
        Behavior on color {
            ColorAnimation { duration: row.phaseMs; easing: NotchLayout.spring }
        }
        // The blink: 1.6 times at once, back with a short spring.
        NumberAnimation {
            id: blink
            objectName: "blink"
            target: dot
            property: "scale"
            from: 1.6
            to: 1
            duration: row.blinkMs
            easing: NotchLayout.spring
        }
        Connections {
            target: row.live
            function onClicksChanged() { blink.restart() }
        }
    }
}
