import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The bar above the sidebar and the pages: the primary-to-secondary band. The cloud
// control and Help go on its right.
Rectangle {
    id: appBar

    required property AppScope scope

    implicitHeight: 56
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.primary }
        GradientStop { position: 1; color: Theme.secondary }
    }

    RowLayout {
        id: actions
        objectName: "appBarActions"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
