// Battery, rate and aiming offset in three equal cells.
import QtQuick
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

Rectangle {
    id: box

    required property LiveBridge live

    radius: 14
    color: NivletPalette.wellFill
    border.color: NivletPalette.hairline
    border.width: 1

    component Cell: ColumnLayout {
        id: cell
        required property string label
        required property string value
        property string name
        spacing: 4
        Text {
            textFormat: Text.PlainText
            Layout.leftMargin: 12
            text: cell.label
            color: NivletPalette.secondaryText
            font.pixelSize: 11
        }
        Text {
            objectName: cell.name
            textFormat: Text.PlainText
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.fillWidth: true
            text: cell.value
            color: NivletPalette.primaryText
            font.family: Format.monospace
            font.pixelSize: 14
            font.weight: Font.Medium
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Cell {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            name: "batteryValue"
            label: qsTr("Battery")
            value: Format.battery(box.live.active)
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: NivletPalette.hairline
        }
        Cell {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            name: "rateValue"
            label: qsTr("Rate")
            // Qt 6.4's qmllint knows no 64-bit integers: rate is a qint64.
            // qmllint disable type
            value: Format.rate(box.live.phase, box.live.rate)
            // qmllint enable type
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: NivletPalette.hairline
        }
        Cell {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            name: "offsetValue"
            label: qsTr("Offset")
            // Hidden, the aim is not followed: it changes 15 times a second while a
            // remote aims.
            // qmllint disable type
            value: box.visible
                   ? Format.offset(box.live.phase, box.live.rate, box.live.aimLeft, box.live.aimUp)
                   : ""
            // qmllint enable type
        }
    }
}
