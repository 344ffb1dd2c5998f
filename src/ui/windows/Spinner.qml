import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// A busy indicator that draws and turns with any scene graph backend: eight dots of
// falling strength, the ring turning one step at a time.
BusyIndicator {
    id: control

    // What the control stands on: the window's own colour, which follows the desktop.
    readonly property color ground: Window.window ? Window.window.color : palette.window

    implicitWidth: 18
    implicitHeight: 18
    padding: 0

    // No ids inside: an id would make the deferred content item immediate.
    contentItem: Item {
        objectName: "spinnerRing"
        visible: control.running
        Repeater {
            model: 8
            // A delegate reaches no ids outside itself: the ring is its parent, and it
            // stands on the same window as the control.
            Rectangle {
                required property int index
                readonly property real ringWidth: parent ? parent.width : 0
                readonly property real ringHeight: parent ? parent.height : 0
                readonly property real size: ringWidth * 0.22
                width: size
                height: size
                radius: size / 2
                x: ringWidth / 2 - size / 2 + (ringWidth / 2 - size / 2) * Math.sin(index * Math.PI / 4)
                y: ringHeight / 2 - size / 2 - (ringHeight / 2 - size / 2) * Math.cos(index * Math.PI / 4)
                color: Ink.line(Window.window ? Window.window.color : palette.window)
                opacity: 1 - index * 0.1
            }
        }
        NumberAnimation on rotation {
            objectName: "spin"
            running: control.running && control.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
