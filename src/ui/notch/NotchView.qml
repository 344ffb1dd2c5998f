// The one view of Nivlet's state: a black shape that continues the notch, with a status
// dot while nothing happens, a one-line toast after an event, and the dashboard while the
// pointer is on it, it is pinned, or it sits in the popover (standalone).
import QtQuick
import QtQuick.Layouts
import Nivlet.Common
import Nivlet.Notch

Item {
    id: root

    required property LiveBridge live
    // The notch's width W and height H; the popover passes 0 and 36.
    property real notchWidth: 0
    property real notchHeight: 24
    property bool standalone: false
    // The popover's corners, where a compositor lets it have round ones.
    property real cornerRadius: 0
    // Off for still pictures and tests: every change lands at once.
    property bool animated: true

    readonly property string mode: NotchLayout.mode(standalone, live.hovered, live.pinned,
                                                    live.toast !== LiveToast.None)
    readonly property bool expanded: mode === "expanded"
    readonly property bool overNotch: NotchLayout.overNotch(mode, notchWidth)
    readonly property size targetSize: NotchLayout.size(mode, notchWidth, notchHeight, standalone)
    readonly property color statusColour: !live.trusted ? NivletPalette.warning
                                          : live.phase === LivePhase.Live ? NivletPalette.accent
                                          : live.phase === LivePhase.Paused ? NivletPalette.primaryText
                                          : NivletPalette.muted
    readonly property int modeMs: animated ? NotchLayout.duration(0.38) : 0
    readonly property int phaseMs: animated ? NotchLayout.duration(0.3) : 0
    // Leaving a mode, its content fades out within the first part of the spring, before
    // the shrinking shape can cut through it.
    readonly property int fadeOutMs: animated ? 100 : 0
    readonly property real expandedWidth: NotchLayout.size("expanded", notchWidth, notchHeight,
                                                           standalone).width

    // The size of the current mode; the panel keeps the view top-centred, so it grows
    // downwards and to both sides.
    width: targetSize.width
    height: targetSize.height
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Behavior on width {
        NumberAnimation { duration: root.modeMs; easing: NotchLayout.spring }
    }
    Behavior on height {
        NumberAnimation { duration: root.modeMs; easing: NotchLayout.spring }
    }

    Rectangle {
        anchors.fill: parent
        visible: root.standalone
        radius: root.cornerRadius
        color: "black"
    }

    NotchShape {
        anchors.fill: parent
        visible: !root.standalone
        color: "black"
        flare: NotchLayout.flare
        bottomRadius: NotchLayout.bottomRadius(root.mode)
        Behavior on bottomRadius {
            NumberAnimation { duration: root.modeMs; easing: NotchLayout.spring }
        }
    }

    // The header is not clipped: it must keep its items even where they overflow.
    Item {
        anchors.fill: parent
        anchors.leftMargin: root.overNotch ? 0 : 18
        anchors.rightMargin: root.overNotch ? 11 : 18

        HeaderRow {
            id: header
            // The header's fixed widths overflow a 68-point strip by 4 points (W = 0,
            // collapsed); the row then keeps its items and stays centred.
            width: Math.max(parent.width, implicitWidth)
            x: (parent.width - width) / 2
            height: root.notchHeight
            live: root.live
            mode: root.mode
            standalone: root.standalone
            notchWidth: root.notchWidth
            overNotch: root.overNotch
            statusColour: root.statusColour
            fadeMs: root.modeMs
            fadeOutMs: root.fadeOutMs
            phaseMs: root.phaseMs
            blinkMs: root.animated ? NotchLayout.duration(0.25) : 0
        }

    }

    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: root.overNotch ? 0 : 18
        anchors.rightMargin: root.overNotch ? 11 : 18
        clip: true

        ToastRow {
            anchors.horizontalCenter: parent.horizontalCenter
            y: root.notchHeight + (44 - 8 - height) / 2
            live: root.live
            opacity: root.mode === "toast" ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                id: fade1
                NumberAnimation {
                    duration: fade1.targetValue > 0 ? root.modeMs : root.fadeOutMs
                    easing: NotchLayout.spring
                }
            }
        }

        Dashboard {
            objectName: "dashboard"
            // The expanded width throughout: a shrinking view clips it, it never reflows.
            width: root.expandedWidth - 36
            x: (parent.width - width) / 2
            y: root.notchHeight + 10
            live: root.live
            opacity: root.expanded ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                id: fade2
                NumberAnimation {
                    duration: fade2.targetValue > 0 ? root.modeMs : root.fadeOutMs
                    easing: NotchLayout.spring
                }
            }
        }
    }
}
