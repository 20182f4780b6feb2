import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// A rounded box in one tint: a light fill, a frame and an icon of that colour, a bold title
// and a text when given, then whatever the box holds.
Rectangle {
    id: box

    property color tint: "#2196F3"
    property string iconName
    property real iconSize: 20
    property string title
    property string text
    property color textColor: Theme.text
    property bool framed: true
    default property alias content: body.data

    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
    border.width: framed ? 1 : 0
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)

    RowLayout {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        MaterialIcon {
            visible: box.iconName.length > 0
            Layout.alignment: Qt.AlignTop
            name: box.iconName
            size: box.iconSize
            color: box.tint
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 6

            Label {
                objectName: "helpBoxTitle"
                visible: box.title.length > 0
                Layout.fillWidth: true
                text: box.title
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.Wrap
                color: box.textColor
            }
            Label {
                objectName: "helpBoxText"
                visible: box.text.length > 0
                Layout.fillWidth: true
                text: box.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: box.textColor
            }
        }
    }
}
