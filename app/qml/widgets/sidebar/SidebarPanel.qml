import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The sidebar: the top entries in a scrolling list, a divider, and Settings fixed at the
// bottom; 220 wide, 64 while collapsed.
Rectangle {
    id: panel

    required property NavigationController navigation
    property bool authenticated: false
    property bool needsAttention: false
    readonly property bool collapsed: navigation.sidebarCollapsed

    implicitWidth: collapsed ? 64 : 220
    width: implicitWidth
    color: Theme.surface
    clip: true

    Behavior on implicitWidth {
        NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: topList
            objectName: "sidebarTop"
            Layout.fillWidth: true
            Layout.fillHeight: true
            topMargin: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: SidebarModel {
                id: topModel
                navigation: panel.navigation
                group: "top"
                authenticated: panel.authenticated
                needsAttention: panel.needsAttention
            }
            delegate: SidebarItem {
                required property int index
                required property string entryId
                objectName: "sidebar_" + entryId + (isChild ? "_child" : "")
                width: ListView.view.width
                collapsed: panel.collapsed
                onTap: topModel.activate(index)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerLine
        }

        Column {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 8

            Repeater {
                model: SidebarModel {
                    id: bottomModel
                    navigation: panel.navigation
                    group: "bottom"
                }
                delegate: SidebarItem {
                    required property int index
                    required property string entryId
                    objectName: "sidebar_" + entryId + (isChild ? "_child" : "")
                    width: panel.width
                    collapsed: panel.collapsed
                    onTap: bottomModel.activate(index)
                }
            }
        }
    }
}
