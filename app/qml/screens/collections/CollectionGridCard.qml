import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One collection of the grid: its cover (the stored photo, else the cloud's thumbnail,
// else the placeholder) with the photo count, the name with the guest's contacts (debug
// mode), the age and creation time, and View, Share and Delete. A tap on the card views.
Pane {
    id: card

    required property string collectionId
    required property string name
    required property string cover
    required property string thumbUrl
    required property int count
    required property string ageText
    required property string dateText
    required property var phones
    required property var emails
    property bool debugMode: false

    signal viewRequested()
    signal shareRequested()
    signal deleteRequested()

    objectName: "_CollectionGridCard"
    padding: 0
    Material.elevation: 1
    Material.background: Theme.surface

    // An icon button whose tooltip is its label.
    component ActionIcon: IconButton {
        property string label
        objectName: "_ActionIcon_" + label
        iconSize: 20
        implicitWidth: 36
        implicitHeight: 36
        tip: label
    }

    // Taps that miss the buttons view the collection.
    MouseArea {
        objectName: "cardTapArea"
        anchors.fill: parent
        onClicked: card.viewRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "coverArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Rectangle {
                objectName: "_placeholderImage"
                anchors.fill: parent
                visible: coverImage.status !== Image.Ready
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "collections"
                    size: 48
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.6)
                }
            }
            Image {
                id: coverImage
                objectName: "coverImage"
                anchors.fill: parent
                source: card.cover.length > 0 ? card.cover : card.thumbUrl
                sourceSize.width: 400
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
                visible: status === Image.Ready
            }
            Rectangle {
                objectName: "countBadge"
                visible: card.count > 0
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                height: 24
                width: Math.max(24, countText.implicitWidth + 12)
                radius: height / 2
                color: Theme.primary
                Label {
                    id: countText
                    anchors.centerIn: parent
                    text: String(card.count)
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 8
            Layout.bottomMargin: 6
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "collectionName"
                    Layout.fillWidth: true
                    text: card.name
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                ContactEyeIcon {
                    objectName: "contactEye"
                    phones: card.phones
                    emails: card.emails
                    debugMode: card.debugMode
                    iconSize: 16
                }
            }
            Label {
                objectName: "ageText"
                visible: card.ageText.length > 0
                text: card.ageText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Label {
                objectName: "dateText"
                visible: card.dateText.length > 0
                text: card.dateText
                font.pixelSize: 11
                color: Theme.secondaryText
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.dividerLine
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            spacing: 0
            Item { Layout.fillWidth: true }
            ActionIcon {
                label: "View"
                iconName: "visibility"
                onClicked: card.viewRequested()
            }
            Item { Layout.fillWidth: true }
            ActionIcon {
                label: "Share"
                iconName: "send"
                onClicked: card.shareRequested()
            }
            Item { Layout.fillWidth: true }
            ActionIcon {
                label: "Delete"
                iconName: "delete"
                onClicked: card.deleteRequested()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
