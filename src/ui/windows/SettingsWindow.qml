import QtQuick
import QtQuick.Controls
import Nivlet.Common
import Nivlet.Windows
import "ink.js" as Ink
import "placement.js" as Placement

// The settings: two columns of grouped rows. Every control writes through at once.
Window {
    id: root

    required property SettingsModel settings

    readonly property color secondary: Ink.secondary(palette.windowText)
    readonly property color green: Ink.good(palette.window)
    readonly property color card: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                          palette.windowText.b, 0.05)

    title: qsTr("Nivlet Settings")
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
           | Qt.WindowMinimizeButtonHint
    // The part of the screen that panels leave free (set when the window is shown): the
    // window keeps inside it, its title bar included, and scrolls what does not fit.
    property rect area: Qt.rect(0, 0, 0, 0)
    readonly property real fullHeight: Math.max(left.height, right.height) + 40

    width: 800
    height: Placement.cappedHeight(fullHeight, area)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: Placement.centredX(width, area, screen)
    y: Placement.centredY(height, area, screen)
    color: palette.window

    // Movable by its background, as well as by the title bar.
    DragHandler {
        target: null
        onActiveChanged: if (active) root.startSystemMove()
    }

    // Escape closes, as dialogs do on GNOME and KDE.
    Shortcut {
        objectName: "closeShortcut"
        sequences: ["Ctrl+W", "Escape"]
        // An open sheet takes Escape for itself.
        enabled: !helpSheet.opened
        onActivated: root.close()
    }
    Shortcut {
        sequences: ["Ctrl+Q"]
        onActivated: root.settings.quit()
    }

    component Footnote: Label {
        id: label
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color secondary: Ink.secondary(windowPalette.windowText)
        textFormat: Text.PlainText
        color: label.secondary
        font.pixelSize: 11
        wrapMode: Text.WordWrap
    }

    component Section: Column {
        id: section
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color card: Qt.rgba(windowPalette.windowText.r, windowPalette.windowText.g,
                                              windowPalette.windowText.b, 0.05)
        required property string title
        default property alias rows: body.data
        width: 400 - 40
        spacing: 6
        Label {
            // The window's own ink: a style's label palette may not follow the desktop.
            color: Window.window ? Window.window.palette.windowText : palette.windowText
            textFormat: Text.PlainText
            leftPadding: 4
            text: section.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Rectangle {
            width: parent.width
            height: body.height + 8
            radius: 10
            color: section.card
            Column {
                id: body
                x: 12
                y: 4
                width: parent.width - 24
            }
        }
    }

    // One row: text on the leading side, a control on the trailing side.
    component FormRow: Item {
        id: formRow
        property string label
        property string footnote
        default property alias control: trailing.data
        width: parent ? parent.width : 0
        height: Math.max(texts.height, trailing.childrenRect.height) + 16
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - trailing.childrenRect.width - 10
            spacing: 2
            Label {
                // The window's own ink: a style's label palette may not follow the desktop.
                color: Window.window ? Window.window.palette.windowText : palette.windowText
                textFormat: Text.PlainText
                visible: formRow.label !== ""
                width: parent.width
                text: formRow.label
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }
            Footnote {
                visible: formRow.footnote !== ""
                width: parent.width
                text: formRow.footnote
            }
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    component CheckLabel: Row {
        id: check
        // The window's colours, read through the attached Window: an inline component
        // reaches no ids outside itself.
        readonly property Palette windowPalette: Window.window ? Window.window.palette : palette
        readonly property color green: Ink.good(windowPalette.window)
        readonly property color secondary: Ink.secondary(windowPalette.windowText)
        property string text
        property color tint: check.green
        property string symbol: "✓"
        spacing: 6
        Rectangle {
            width: 15
            height: 15
            radius: 7.5
            color: check.tint
            anchors.verticalCenter: parent.verticalCenter
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: check.symbol
                color: "white"
                font.pixelSize: 10
                font.bold: true
            }
        }
        Label {
            textFormat: Text.PlainText
            text: check.text
            color: check.tint === check.green ? check.green : check.secondary
            font.pixelSize: 13
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    component PermissionRow: FormRow {
        id: permission
        required property bool granted
        required property string action
        signal open()
        Item {
            width: permission.granted ? allowed.width : button.visible ? button.width : 0
            height: permission.granted ? allowed.height : button.visible ? button.height : 0
            CheckLabel {
                id: allowed
                visible: permission.granted
                text: qsTr("Allowed")
            }
            FormButton {
                id: button
                objectName: permission.objectName + "Button"
                visible: !permission.granted && permission.action !== ""
                text: permission.action
                onClicked: permission.open()
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        // The window's own size, known before its content item follows it.
        width: root.width
        height: root.height
        contentWidth: width
        contentHeight: root.fullHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

    Column {
        id: left
        objectName: "leftColumn"
        x: 20
        y: 20
        width: 360
        spacing: 18

        Section {
            title: qsTr("General")
            FormRow {
                label: qsTr("Open at login")
                FormSwitch {
                    id: login
                    objectName: "openAtLogin"
                    checked: root.settings.openAtLogin
                    onToggled: {
                        root.settings.changeOpenAtLogin(checked);
                        // The toggle shows what is true, not what was asked.
                        checked = Qt.binding(() => root.settings.openAtLogin);
                    }
                }
            }
            FormRow {
                objectName: "showIn"
                visible: root.settings.hasNotch
                label: qsTr("Show in")
                Row {
                    spacing: 0
                    FormButton {
                        objectName: "showInNotch"
                        text: qsTr("Notch")
                        joins: Qt.AlignRight
                        checkable: true
                        checked: root.settings.placement === LivePlacement.Notch
                        onClicked: root.settings.changePlacement(LivePlacement.Notch)
                    }
                    FormButton {
                        objectName: "showInTray"
                        text: qsTr("System Tray")
                        joins: Qt.AlignLeft
                        checkable: true
                        checked: root.settings.placement === LivePlacement.MenuBar
                        onClicked: root.settings.changePlacement(LivePlacement.MenuBar)
                    }
                }
            }
            FormRow {
                objectName: "panelRow"
                // Only where it cannot show: it is the tray's stand-in everywhere else.
                visible: !root.settings.panelShows
                label: qsTr("Top panel")
                footnote: qsTr("A Wayland session without Xwayland gives it no place on the screen, so Nivlet shows in the system tray.")
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Unavailable here")
                    color: root.secondary
                    font.pixelSize: 13
                }
            }
            FormRow {
                objectName: "keepOpen"
                visible: root.settings.hasNotch && root.settings.placement === LivePlacement.Notch
                label: qsTr("Keep panel open")
                FormSwitch {
                    checked: root.settings.pinned
                    onToggled: root.settings.changePinned(checked)
                }
            }
            FormRow {
                label: qsTr("Speed")
                Row {
                    spacing: 10
                    FormSlider {
                        objectName: "speedSlider"
                        width: 150
                        from: 0.5
                        to: 2.0
                        stepSize: 0.1
                        snapMode: Slider.SnapAlways
                        value: root.settings.speed
                        onMoved: root.settings.changeSpeed(value)
                    }
                    Label {
                        objectName: "speedText"
                        textFormat: Text.PlainText
                        width: 36
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.settings.speedText
                        color: root.secondary
                        font.pixelSize: 13
                        font.family: "monospace"
                    }
                }
            }
        }

        Section {
            title: qsTr("Permissions")
            PermissionRow {
                objectName: "inputRow"
                label: qsTr("Input control")
                footnote: qsTr("Lets Nivlet move the pointer and type.")
                granted: root.settings.trusted
                action: qsTr("How to Allow It")
                onOpen: helpSheet.show("input", root.settings.help("input"))
            }
            PermissionRow {
                objectName: "bluetoothRow"
                label: qsTr("Bluetooth")
                // What is wrong, what to do, and that Wi-Fi works meanwhile.
                footnote: root.settings.bluetoothText
                granted: root.settings.bluetooth
                action: root.settings.bluetoothAction
                onOpen: {
                    const topic = root.settings.pressBluetooth();
                    if (topic !== "")
                        helpSheet.show(topic, root.settings.help(topic));
                }
            }
        }
    }

    Column {
        id: right
        objectName: "rightColumn"
        x: 420
        y: 20
        width: 360
        spacing: 18

        Section {
            title: qsTr("Big pointer")
            FormRow {
                objectName: "bigPointerRow"
                label: qsTr("Bigger pointer for the TV")
                // Where it cannot show, why, instead of where to set it.
                footnote: root.settings.bigPointerRefused
                          ? root.settings.bigPointerReason
                          : qsTr("Set its size and look on your phone: Settings › Pointer on the computer.")
                Label {
                    objectName: "bigPointer"
                    textFormat: Text.PlainText
                    text: root.settings.bigPointer
                    color: root.secondary
                    font.pixelSize: 13
                }
            }
            FormRow {
                footnote: qsTr("To make this computer’s own pointer bigger, change it in your desktop’s settings.")
                FormButton {
                    objectName: "pointerSize"
                    text: qsTr("Pointer Size…")
                    // No tool on this desktop: the commands that do it instead.
                    onClicked: {
                        const topic = root.settings.pressPointerSize();
                        if (topic !== "")
                            helpSheet.show(topic, root.settings.help(topic));
                    }
                }
            }
        }

        Section {
            title: qsTr("Updates")
            FormRow {
                label: qsTr("Version")
                Label {
                    objectName: "version"
                    textFormat: Text.PlainText
                    text: root.settings.version
                    color: root.secondary
                    font.pixelSize: 13
                    font.family: "monospace"
                }
            }
            FormRow {
                label: qsTr("Update automatically")
                FormSwitch {
                    objectName: "automatic"
                    checked: root.settings.automatic
                    onToggled: root.settings.changeAutomatic(checked)
                }
            }
            Item {
                objectName: "updateRow"
                width: parent.width
                height: Math.max(status.height, updateButton.height) + 16
                Column {
                    id: status
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (updateButton.visible ? updateButton.width + 10 : 0)
                    spacing: 2
                    Row {
                        spacing: 6
                        width: parent.width
                        Spinner {
                            objectName: "updateSpinner"
                            visible: root.settings.updateSpinner
                            running: visible
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Rectangle {
                            visible: root.settings.updateIcon !== UpdateView.NoIcon
                            width: 15
                            height: 15
                            radius: 7.5
                            color: root.settings.updateIcon === UpdateView.Check ? root.green : "#e8a317"
                            anchors.verticalCenter: parent.verticalCenter
                            Label {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: root.settings.updateIcon === UpdateView.Check ? "✓" : "!"
                                color: "white"
                                font.pixelSize: 10
                                font.bold: true
                            }
                        }
                        Label {
                            objectName: "updateStatus"
                            textFormat: Text.PlainText
                            width: parent.width - x
                            text: root.settings.updateStatus
                            color: root.settings.updateStrong ? palette.windowText : root.secondary
                            font.pixelSize: 13
                            font.weight: root.settings.updateStrong ? Font.DemiBold : Font.Normal
                            wrapMode: Text.WordWrap
                        }
                    }
                    Footnote {
                        objectName: "updateDetail"
                        visible: text !== ""
                        width: parent.width
                        text: root.settings.updateDetail
                        maximumLineCount: 4
                        elide: Text.ElideRight
                    }
                    Footnote {
                        objectName: "updateNote"
                        visible: text !== ""
                        width: parent.width
                        text: root.settings.updateNote
                    }
                }
                FormButton {
                    id: updateButton
                    objectName: "updateButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.settings.updateButton !== ""
                    enabled: root.settings.updateButtonEnabled
                    highlighted: root.settings.updateProminent
                    text: root.settings.updateButton
                    onClicked: root.settings.pressUpdateButton()
                }
            }
        }

        Section {
            title: qsTr("About")
            Item {
                width: parent.width
                height: links.height + 16
                // A language's longer names go on to a second line.
                Flow {
                    id: links
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 18
                    Repeater {
                        // Each link brings the model that opens it: a delegate reaches no ids
                        // outside itself.
                        model: [
                            { label: root.settings.siteHost, url: root.settings.siteUrl, settings: root.settings },
                            { label: qsTr("Terms of Use"), url: root.settings.termsUrl, settings: root.settings },
                            { label: qsTr("Privacy Policy"), url: root.settings.privacyUrl, settings: root.settings }
                        ]
                        delegate: LinkText {
                            required property var modelData
                            required property int index
                            objectName: "link" + index
                            text: modelData.label
                            onActivated: modelData.settings.openUrl(modelData.url)
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: howTo.height + 16
                FormButton {
                    id: howTo
                    objectName: "howToConnect"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("How to connect")
                    onClicked: root.settings.howToConnect()
                }
                FormButton {
                    objectName: "quit"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Quit Nivlet")
                    onClicked: root.settings.quit()
                }
            }
        }
    }
    }

    // Where no browser opens a link, the address shows, to copy.
    Connections {
        target: root.settings
        function onHelpNeeded(topic: string, sheet: var) {
            helpSheet.show(topic, sheet);
        }
    }

    HelpSheet {
        id: helpSheet
        onMore: root.settings.openInputHelp()
    }
}
