import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// A push button whose edge reads on light and dark windows, with a focus ring for the
// keyboard; a highlighted one is filled with the accent.
Button {
    id: control

    // What the control stands on: the window's own colour, which follows the desktop.
    readonly property color ground: Window.window ? Window.window.color : palette.window

    readonly property bool filled: control.highlighted || control.checked

    font.pixelSize: 13
    padding: 7
    leftPadding: 14
    rightPadding: 14

    contentItem: Text {
        objectName: "label"
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        // Disabled: the secondary ink, still readable, on no face of its own.
        color: !control.enabled ? Ink.secondary(Ink.text(control.ground))
               : control.filled ? Ink.onAccent(control.ground) : Ink.text(control.ground)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // In a segmented group: the side it joins its neighbour on, where its corners are
    // square and one line parts the two; none for a button alone.
    property int joins: Qt.AlignCenter

    background: Item {
        implicitWidth: 64
        implicitHeight: 30
        // Only the sides it joins lose their rounding: the face runs on under the clip.
        Item {
            anchors.fill: parent
            clip: control.joins !== Qt.AlignCenter
            Rectangle {
                readonly property real over: control.joins !== Qt.AlignCenter ? radius + 1 : 0
                x: control.joins === Qt.AlignLeft ? -over : 0
                width: parent.width + over
                height: parent.height
                radius: 6
                color: !control.enabled ? "transparent"
                       : control.filled ? Ink.accent(control.ground)
                       : Ink.face(control.ground, control.down, control.hovered)
                border.width: 1
                border.color: control.filled && control.enabled ? Ink.accent(control.ground)
                                                                : Ink.line(control.ground)
            }
        }
        // The parting line, drawn by the right-hand segment.
        Rectangle {
            visible: control.joins === Qt.AlignLeft
            width: 1
            height: parent.height
            color: control.filled && control.enabled ? Ink.accent(control.ground)
                                                     : Ink.line(control.ground)
        }
        FocusRing {
            shown: control.visualFocus
            ink: Ink.accent(control.ground)
            radius: 9
        }
    }
}
