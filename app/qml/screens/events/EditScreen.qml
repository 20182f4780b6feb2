import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One event's settings: its copy folder and print size overrides, and its photo pass
// overrides, in a scrolling column no wider than 600. The shell makes a new one for
// another event.
Flickable {
    id: screen

    required property AppScope scope
    required property var event
    readonly property alias backend: backend

    clip: true
    contentWidth: width
    contentHeight: limit.implicitHeight + 32
    boundsBehavior: Flickable.DragAndOvershootBounds
    ScrollBar.vertical: ScrollBar {}

    EventSettingsBackend {
        id: backend
        scope: screen.scope
        event: screen.event
    }

    // A row of the settings card: icon, title over subtitle, and an outlined button.
    component EventSettingRow: RowLayout {
        id: row
        property string iconName
        property string title
        property string subtitle
        property bool placeholder: false
        property string buttonName
        property string buttonText
        signal pressed()
        spacing: 16
        MaterialIcon {
            name: row.iconName
            color: Theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: row.title
                font.pixelSize: 16
            }
            Label {
                objectName: row.buttonName + "Subtitle"
                Layout.fillWidth: true
                text: row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                color: row.placeholder ? "grey" : Theme.secondaryText
                font.italic: row.placeholder
            }
        }
        OutlinedButton {
            objectName: row.buttonName
            text: row.buttonText
            onClicked: row.pressed()
        }
    }

    LimitWidth {
        id: limit
        x: 16
        y: 16
        width: screen.width - 32
        kind: LimitWidth.Pixels
        factor: 600

        Column {
            width: parent.width
            spacing: 8

            Card {
                width: parent.width
                padding: 0
                Column {
                    width: parent.width
                    EventSettingRow {
                        x: 16
                        width: parent.width - 32
                        height: 72
                        iconName: "folder"
                        title: "Copy Folder"
                        subtitle: backend.mirrorPath.length > 0 ? backend.mirrorPath : "None selected"
                        placeholder: backend.mirrorPath.length === 0
                        buttonName: "chooseFolderButton"
                        buttonText: "Choose"
                        onPressed: backend.chooseFolder()
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.dividerLine
                    }
                    EventSettingRow {
                        x: 16
                        width: parent.width - 32
                        height: 72
                        iconName: "tune"
                        title: "Print Size Overrides"
                        subtitle: backend.sizeOverridesText
                        placeholder: !backend.hasSizeOverrides
                        buttonName: "configureOverridesButton"
                        buttonText: "Configure"
                        onPressed: backend.configureSizeOverrides()
                    }
                }
            }

            PhotoPassOverridesCard {
                width: parent.width
                scope: screen.scope
                eventcode: backend.eventcode
            }
        }
    }
}
