// The dashboard: the map and the status column, then the picker, speed and pause.
import QtQuick
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

ColumnLayout {
    id: dashboard

    required property LiveBridge live

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: 128
        spacing: 16

        ScreenMap {
            objectName: "screenMap"
            Layout.preferredWidth: 204
            Layout.preferredHeight: 128
            Layout.alignment: Qt.AlignVCenter
            // Hidden, the map does not follow the pointer (a moving remote would redraw
            // the window 15 times a second for nobody); it picks it up as it shows.
            pointer: dashboard.visible ? dashboard.live.pointer : Qt.point(0.5, 0.5)
            active: dashboard.live.phase === LivePhase.Live
        }
        StatusColumn {
            Layout.fillWidth: true
            Layout.fillHeight: true
            live: dashboard.live
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        spacing: 14

        RemotePicker {
            Layout.alignment: Qt.AlignVCenter
            live: dashboard.live
        }
        SpeedControl {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            live: dashboard.live
        }
        PauseButton {
            Layout.alignment: Qt.AlignVCenter
            live: dashboard.live
        }
    }
}
