import QtQuick
import QtQuick.Controls.Basic
import "ink.js" as Ink

// A text link: the link colour at 5:1 or more, underlined under the pointer, reachable
// with Tab and followed with Return or Space.
Label {
    id: link
    textFormat: Text.PlainText

    // What the control stands on: the window's own colour, which follows the desktop.
    readonly property color ground: Window.window ? Window.window.color : palette.window

    signal activated()

    color: Ink.link(link.ground)
    font.pixelSize: 13
    font.underline: area.containsMouse || activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.activated()
    Keys.onReturnPressed: link.activated()
    Keys.onEnterPressed: link.activated()
    Keys.onSpacePressed: link.activated()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
    FocusRing {
        shown: link.activeFocus
        ink: Ink.accent(link.ground)
    }
}
