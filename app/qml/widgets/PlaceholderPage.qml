import QtQuick
import QtQuick.Controls
import Velloway

// A page that is not built yet: its title, plainly.
OperationsPage {
    id: placeholder

    property string title
    property string subtitle

    Label {
        width: parent.width
        text: placeholder.title
        font.pixelSize: 24
        font.weight: Font.Medium
        color: Theme.text
        elide: Text.ElideRight
    }
    Label {
        width: parent.width
        topPadding: 8
        visible: placeholder.subtitle.length > 0
        text: placeholder.subtitle
        font.pixelSize: 14
        color: Theme.secondaryText
        elide: Text.ElideRight
    }
}
