// Watch or phone: a capsule with two segments, each enabled while such a remote is there.
import QtQuick
import Nivlet.Common

Rectangle {
    id: picker

    required property LiveBridge live

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 36
    radius: height / 2
    color: NivletPalette.controlFill
    border.color: NivletPalette.hairline
    border.width: 1

    component Segment: Rectangle {
        id: segment
        required property LiveBridge live
        required property string family
        required property string label
        required property bool available
        readonly property bool selected: segment.live.activeFamily === family
        objectName: family + "Segment"
        enabled: available
        // Sized for the semibold label it has when chosen, so a remote that connects
        // widens nothing.
        implicitWidth: Math.ceil(chosenWidth.advanceWidth) + 32
        implicitHeight: 32
        radius: height / 2
        color: selected ? NivletPalette.primaryText : "transparent"
        TextMetrics {
            id: chosenWidth
            text: segment.label
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        Text {
            id: text
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: segment.label
            color: segment.selected ? "black" : segment.available ? NivletPalette.primaryText : NivletPalette.muted
            font.pixelSize: 12
            font.weight: segment.selected ? Font.DemiBold : Font.Medium
        }
        MouseArea {
            anchors.fill: parent
            enabled: segment.available
            onClicked: segment.live.select(segment.family)
        }
    }

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 2
        Segment {
            live: picker.live
            family: "watch"
            label: qsTr("Watch")
            available: picker.live.watchAvailable
        }
        Segment {
            live: picker.live
            family: "phone"
            label: qsTr("iPhone")
            available: picker.live.phoneAvailable
        }
    }
}
