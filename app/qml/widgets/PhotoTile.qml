import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One photo of the event grid: the thumbnail on a dark square, the selection marks, and
// the photo's controls below it. Rows of the photo grid model supply the data.
Column {
    id: tile

    required property string fileId
    required property string thumbnail
    required property string source
    required property bool selected
    required property var phones
    required property var emails
    property bool anySelected: false
    property bool debugMode: false

    signal toggled()
    signal printRequested()
    signal deleteRequested()
    signal infoRequested()
    signal debugRequested()

    objectName: "photoTile_" + fileId
    spacing: 0

    Rectangle {
        id: frame
        width: tile.width
        height: tile.width
        radius: 6
        color: "#212121"
        // No clip: the fitted thumbnail never leaves the square, and a clipped tile is drawn
        // on its own instead of in one batch with the others.

        Image {
            objectName: "thumbnail"
            anchors.fill: parent
            source: tile.thumbnail
            sourceSize.width: 300
            asynchronous: true
            cache: false
            fillMode: Image.PreserveAspectFit
        }
        Rectangle {
            anchors.fill: parent
            visible: tile.selected
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.2)
            radius: frame.radius
        }
        Rectangle {
            anchors.fill: parent
            visible: tile.selected
            color: "transparent"
            border.width: 3
            border.color: Theme.primary
            radius: frame.radius
        }
        MouseArea {
            objectName: "tileArea"
            anchors.fill: parent
            onClicked: tile.toggled()
        }
        CheckBox {
            objectName: "tileCheck"
            x: 4
            y: 4
            checked: tile.selected
            opacity: tile.anySelected ? 1 : 0
            visible: opacity > 0
            enabled: tile.anySelected
            // Drawn for the dark tile: an unticked box is a light outline, not a dark one.
            Material.theme: Material.Dark
            Behavior on opacity { NumberAnimation { duration: 250 } }
            onToggled: tile.toggled()
        }
    }

    RowLayout {
        width: tile.width
        spacing: 0
        IconButton {
            objectName: "tilePrint"
            iconName: "print"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "Print"
            onClicked: tile.printRequested()
        }
        IconButton {
            objectName: "tileDelete"
            iconName: "delete"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "Delete"
            onClicked: tile.deleteRequested()
        }
        IconButton {
            objectName: "tileInfo"
            visible: tile.debugMode
            iconName: "info"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "View photo information"
            onClicked: tile.infoRequested()
        }
        IconButton {
            objectName: "tileDebug"
            visible: tile.debugMode
            iconName: "bug_report"
            iconSize: 20
            implicitWidth: 34
            implicitHeight: 34
            tip: "Debug print matching"
            onClicked: tile.debugRequested()
        }
        Item { Layout.fillWidth: true }
        ContactEyeIcon {
            phones: tile.phones
            emails: tile.emails
            iconSize: 18
            debugMode: tile.debugMode
        }
        Item {
            objectName: "sourceMark"
            implicitWidth: 28
            implicitHeight: 28
            MaterialIcon {
                anchors.centerIn: parent
                size: 18
                color: Theme.mutedIcon
                name: tile.source === "cloud" ? "cloud" : tile.source === "external" ? "public" : "phone_iphone"
            }
            HoverHandler { id: sourceHover }
            ToolTip.text: tile.source === "cloud" ? "From Cloud" : tile.source === "external" ? "From External" : "From Device"
            ToolTip.visible: sourceHover.hovered
            ToolTip.delay: 500
        }
    }
}
