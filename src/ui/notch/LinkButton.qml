// A text link in the accent colour; the whole label is clickable.
import QtQuick
import Nivlet.Common

Text {
    id: link
    textFormat: Text.PlainText
    signal clicked()
    color: NivletPalette.accent
    font.pixelSize: 11
    font.weight: Font.DemiBold
    maximumLineCount: 1
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
