// The announcement under the notch: a tag, a message, and the battery for a new remote.
import QtQuick
import Nivlet.Common
import Nivlet.Notch

Row {
    id: row

    required property LiveBridge live
    readonly property string toast: live.toast
    // Kept while the row fades out, so the text does not blank before it is gone.
    property string shown: ""
    onToastChanged: if (toast !== "") shown = toast
    Component.onCompleted: shown = toast

    spacing: 12

    Text {
        objectName: "toastTag"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: ({ connected: "LINKED", lost: "OFFLINE", centered: "CENTER", paused: "PAUSED",
                 resumed: "LIVE" })[row.shown] || ""
        color: row.shown === "lost" ? NivletPalette.secondaryText : NivletPalette.accent
        font.family: Format.monospace
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 1.4
    }
    Text {
        objectName: "toastMessage"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: {
            switch (row.shown) {
            case "connected": return row.live.active ? row.live.active.displayName : qsTr("Connected")
            case "lost": return qsTr("Disconnected")
            case "centered": return qsTr("Centered")
            case "paused": return qsTr("Paused")
            case "resumed": return qsTr("Resumed")
            }
            return ""
        }
        color: NivletPalette.primaryText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        maximumLineCount: 1
        elide: Text.ElideRight
    }
    Text {
        objectName: "toastBattery"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        visible: row.shown === "connected" && text !== ""
        text: Format.toastBattery(row.live.active)
        color: NivletPalette.secondaryText
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
