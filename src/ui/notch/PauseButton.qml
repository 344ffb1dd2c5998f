// Pause or resume input from this computer.
import QtQuick
import Nivlet.Common

Rectangle {
    id: button

    required property LiveBridge live
    readonly property bool paused: live.pausedHere

    objectName: "pauseButton"
    // As wide as the wider of its two words, so "Pause" → "Resume" moves nothing beside it.
    implicitWidth: Math.ceil(Math.max(pauseWord.advanceWidth, resumeWord.advanceWidth)) + 36
    implicitHeight: 36
    radius: height / 2
    color: paused ? NivletPalette.primaryText : NivletPalette.controlFill
    border.color: NivletPalette.hairline
    border.width: 1

    TextMetrics {
        id: pauseWord
        text: qsTr("Pause")
        font: label.font
    }
    TextMetrics {
        id: resumeWord
        text: qsTr("Resume")
        font: label.font
    }
    Text {
        id: label
        objectName: "pauseLabel"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: button.paused ? qsTr("Resume") : qsTr("Pause")
        color: button.paused ? "black" : NivletPalette.primaryText
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.live.togglePause()
    }
}
