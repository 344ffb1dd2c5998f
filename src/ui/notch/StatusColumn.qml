// Who is connected and in what phase, one line of detail (or what to do), the statistics.
import QtQuick
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

ColumnLayout {
    id: column

    required property LiveBridge live
    readonly property var active: live.active

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            objectName: "remoteName"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: column.active ? column.active.displayName : qsTr("No remote connected")
            color: NivletPalette.primaryText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            maximumLineCount: 1
            // A remote's name elides; our own line shrinks a little first (longer languages).
            fontSizeMode: column.active ? Text.FixedSize : Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: "phaseChip"
            readonly property bool live: column.live.phase === LivePhase.Live
            implicitWidth: chipText.implicitWidth + 18
            implicitHeight: chipText.implicitHeight + 6
            radius: height / 2
            color: live ? NivletPalette.accentStrong : NivletPalette.controlFill
            Text {
                id: chipText
                objectName: "phaseChipText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: column.live.phase === LivePhase.Live ? qsTr("Active")
                      : column.live.phase === LivePhase.Paused ? qsTr("Paused") : qsTr("Waiting")
                color: parent.live ? "white" : NivletPalette.secondaryText
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
    }

    // The second line: the remote's model, what to do without one, or the missing access.
    Item {
        Layout.fillWidth: true
        Layout.topMargin: 5
        // Two lines where a language's instruction and link do not fit on one.
        implicitHeight: connectLine.visible ? Math.max(16, connectLine.implicitHeight) : 16

        Text {
            objectName: "modelLine"
            textFormat: Text.PlainText
            visible: column.live.trusted && column.active !== undefined && column.active !== null
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            text: visible ? column.active.modelName + " \u00B7 " + column.active.subtitle : ""
            color: NivletPalette.secondaryText
            font.family: Format.monospace
            font.pixelSize: 11
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        // The link follows the instruction, on the next line when the two do not fit.
        Flow {
            id: connectLine
            objectName: "connectLine"
            visible: column.live.trusted && !column.active
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10
            Text {
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, connectLine.width)
                wrapMode: Text.Wrap
                text: qsTr("Open Nivlet on your iPhone or Apple Watch")
                color: NivletPalette.secondaryText
                font.pixelSize: 11
            }
            LinkButton {
                objectName: "howToConnect"
                text: qsTr("How to connect")
                onClicked: column.live.openGuide()
            }
        }
        RowLayout {
            objectName: "accessLine"
            visible: !column.live.trusted
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 6
            Symbol {
                Layout.preferredWidth: 11
                Layout.preferredHeight: 11
                name: "exclamationmark.triangle.fill"
                color: NivletPalette.warning
            }
            Text {
                textFormat: Text.PlainText
                // Linux has no Accessibility switch: what is missing is the right to post input.
                objectName: "accessMessage"
                // Shrinks when space is short, never grows past its text: the link keeps
                // its full width and sits right after it.
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                text: qsTr("Input control is off")
                color: NivletPalette.warning
                font.pixelSize: 11
                font.weight: Font.Medium
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
            }
            LinkButton {
                objectName: "openSettings"
                Layout.leftMargin: 4
                text: qsTr("How to Allow It")
                onClicked: column.live.openGuide()
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 8
    }

    StatsBox {
        Layout.fillWidth: true
        Layout.preferredHeight: 52
        live: column.live
    }
}
