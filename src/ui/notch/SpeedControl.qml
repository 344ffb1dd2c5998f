// Pointer speed: 0.5× to 2.0× in steps of 0.1, stored at each step.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

RowLayout {
    id: control

    required property LiveBridge live

    spacing: 10

    Text {
        textFormat: Text.PlainText
        text: qsTr("Speed")
        color: NivletPalette.secondaryText
        font.pixelSize: 12
    }
    Slider {
        id: slider
        objectName: "speedSlider"
        Layout.fillWidth: true
        from: 0.5
        to: 2.0
        stepSize: 0.1
        snapMode: Slider.SnapAlways
        // Follows Live except while the user holds the handle.
        Binding on value {
            value: control.live.speed
            when: !slider.pressed
            restoreMode: Binding.RestoreNone
        }
        onMoved: control.live.speed = Math.round(value * 10) / 10
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: NivletPalette.hairline
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: NivletPalette.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 14
            height: 14
            radius: 7
            color: NivletPalette.primaryText
        }
    }
    Text {
        objectName: "speedValue"
        textFormat: Text.PlainText
        Layout.preferredWidth: 34
        horizontalAlignment: Text.AlignRight
        text: Format.speed(control.live.speed)
        color: NivletPalette.primaryText
        font.family: Format.monospace
        font.pixelSize: 12
        font.weight: Font.Medium
    }
}
