import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// A push button whose edge reads on light and dark windows, with a focus ring for the
// keyboard; a highlighted one is filled with the accent.
Button {
    id: control

    readonly property bool filled: control.highlighted || control.checked

    font.pixelSize: 13
    padding: 7
    leftPadding: 14
    rightPadding: 14

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.filled ? Ink.onAccent(control.palette) : control.palette.buttonText
        opacity: control.enabled ? 1 : 0.62
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 30
        radius: 6
        color: control.filled ? Ink.accent(control.palette)
                              : Ink.face(control.palette, control.down, control.hovered)
        border.width: 1
        border.color: control.filled ? Ink.accent(control.palette) : Ink.line(control.palette)
        opacity: control.enabled ? 1 : 0.62
        FocusRing {
            shown: control.visualFocus
            ink: Ink.accent(control.palette)
        }
    }
}
