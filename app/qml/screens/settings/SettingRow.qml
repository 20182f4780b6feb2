import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// A row of a settings card: an optional icon, a title over its line, and a control at the
// end (the row's content).
RowLayout {
    id: row

    property string iconName
    property string title
    property string line
    default property alias control: end.data

    spacing: 16

    MaterialIcon {
        visible: row.iconName.length > 0
        name: row.iconName
        color: Theme.primary
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            text: row.title
            font.pixelSize: 16
            font.weight: Font.Medium
        }
        Label {
            objectName: "rowLine"
            Layout.fillWidth: true
            text: row.line
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: end
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
