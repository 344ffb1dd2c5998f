import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import "ink.js" as Ink

// A sheet over the window with the exact commands that do what a missing tool would, and
// a button that copies them.
Popup {
    id: sheet

    property string title
    property string text
    property string commands
    property string topic
    property bool copied: false
    // The input sheet links to the longer explanation.
    readonly property bool hasMore: topic === "input"
    readonly property color ground: Window.window ? Window.window.color : palette.window

    signal more()

    // |shown| is a model's help(): {"title", "text", "commands"}.
    function show(name, shown) {
        topic = name;
        title = shown.title || "";
        text = shown.text || "";
        commands = shown.commands || "";
        copied = false;
        open();
    }

    objectName: "helpSheet"
    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(540, (parent ? parent.width : 600) - 40)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(20, (parent.height - height) / 2) : 0
    padding: 20

    background: Rectangle {
        radius: 10
        color: sheet.ground
        border.width: 1
        border.color: Ink.line(sheet.ground)
    }

    // The buttons reach the command text by its id, which makes this assignment immediate
    // rather than deferred; the style has no content item of its own to spare, so nothing
    // is lost.
    // qmllint disable deferred-property-id
    contentItem: Column {
        // qmllint enable deferred-property-id
        spacing: 12
        Label {
            objectName: "helpTitle"
            width: parent.width
            text: sheet.title
            textFormat: Text.PlainText
            color: Ink.text(sheet.ground)
            font.pixelSize: 16
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "helpText"
            width: parent.width
            text: sheet.text
            textFormat: Text.PlainText
            color: Ink.text(sheet.ground)
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        Rectangle {
            width: parent.width
            height: commandText.implicitHeight + 20
            radius: 6
            color: Ink.isDark(sheet.ground) ? "#1d1e21" : "#f7f8fa"
            border.width: 1
            border.color: Ink.line(sheet.ground)
            TextEdit {
                id: commandText
                objectName: "helpCommands"
                x: 10
                y: 10
                width: parent.width - 20
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: sheet.commands
                color: Ink.text(sheet.ground)
                font.family: "monospace"
                font.pixelSize: 12
                wrapMode: TextEdit.WrapAnywhere
            }
        }
        Item {
            width: parent.width
            height: buttons.height
            LinkText {
                objectName: "helpMore"
                visible: sheet.hasMore
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("More about this")
                onActivated: sheet.more()
            }
            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 10
                FormButton {
                    objectName: "helpCopy"
                    text: sheet.copied ? qsTr("Copied")
                                       : sheet.topic === "address" ? qsTr("Copy Address")
                                                                   : qsTr("Copy Commands")
                    onClicked: {
                        commandText.selectAll();
                        commandText.copy();
                        commandText.deselect();
                        sheet.copied = true;
                    }
                }
                FormButton {
                    objectName: "helpClose"
                    text: qsTr("Close")
                    highlighted: true
                    onClicked: sheet.close()
                }
            }
        }
    }
}
