import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// An on/off switch: off is an outlined track with a dark knob, on a filled accent track
// with a light knob; both read at 3:1 or more against the window and its cards.
Switch {
    id: control

    // What the control stands on: the window's own colour, which follows the desktop.
    readonly property color ground: Window.window ? Window.window.color : palette.window

    padding: 2
    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 40
        implicitHeight: 22
        x: control.leftPadding + control.availableWidth - width
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Ink.accent(control.ground) : "transparent"
        border.width: control.checked ? 0 : 1.5
        border.color: Ink.line(control.ground)
        opacity: control.enabled ? 1 : 0.62

        Rectangle {
            objectName: "knob"
            width: 14
            height: 14
            radius: 7
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - 4 : 4
            color: control.checked ? Ink.onAccent(control.ground) : Ink.line(control.ground)
            Behavior on x {
                NumberAnimation {
                    duration: 120
                }
            }
        }
        FocusRing {
            shown: control.visualFocus
            ink: Ink.accent(control.ground)
        }
    }
    contentItem: Item {}
}
