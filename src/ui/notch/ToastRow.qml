// The announcement under the notch: a tag, a message, and the battery for a new remote.
import QtQuick
import Nivlet.Common
import Nivlet.Notch

Row {
    id: row

    required property LiveBridge live
    readonly property int toast: live.toast
    // Kept while the row fades out, so the text does not blank before it is gone.
    property int shown: LiveToast.None
    onToastChanged: if (toast !== LiveToast.None) shown = toast
    Component.onCompleted: shown = toast

    spacing: 12

    Text {
        objectName: "toastTag"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: {
            switch (row.shown) {
            case LiveToast.Connected: return "LINKED"
            case LiveToast.Lost: return "OFFLINE"
            case LiveToast.Centered: return "CENTER"
            case LiveToast.Paused: return "PAUSED"
            case LiveToast.Resumed: return "LIVE"
            }
            return ""
        }
        color: row.shown === LiveToast.Lost ? NivletPalette.secondaryText : NivletPalette.accent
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
            case LiveToast.Connected: return row.live.active ? row.live.active.displayName : qsTr("Connected")
            case LiveToast.Lost: return qsTr("Disconnected")
            case LiveToast.Centered: return qsTr("Centered")
            case LiveToast.Paused: return qsTr("Paused")
            case LiveToast.Resumed: return qsTr("Resumed")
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
        visible: row.shown === LiveToast.Connected && text !== ""
        text: Format.toastBattery(row.live.active)
        color: NivletPalette.secondaryText
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
