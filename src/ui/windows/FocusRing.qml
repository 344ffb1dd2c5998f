import QtQuick

// The keyboard focus ring: 2 points of accent, 2 points outside the control's shape.
Rectangle {
    property bool shown: false
    property color ink: "#2456c7"
    visible: shown
    anchors.fill: parent
    anchors.margins: -3
    radius: (parent as Rectangle) ? (parent as Rectangle).radius + 3 : 3
    color: "transparent"
    border.width: 2
    border.color: ink
}
