import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// A slider whose whole groove shows (the part below the value in the accent) and whose
// handle has an edge on any window.
Slider {
    id: control

    // What the control stands on: the window's own colour, which follows the desktop.
    readonly property color ground: Window.window ? Window.window.color : palette.window

    background: Rectangle {
        objectName: "groove"
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 150
        implicitHeight: 4
        width: control.availableWidth
        height: 4
        radius: 2
        color: Ink.line(control.ground)
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Ink.accent(control.ground)
        }
    }
    handle: Rectangle {
        objectName: "handle"
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: control.pressed ? Ink.face(control.ground, true, false) : control.ground
        border.width: 1.5
        border.color: Ink.line(control.ground)
        FocusRing {
            shown: control.visualFocus
            ink: Ink.accent(control.ground)
        }
    }
}
