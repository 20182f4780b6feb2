import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velloway

// The strip above the page: sidebar toggle, Back and Forward, and the path to the page.
Rectangle {
    id: bar

    required property NavigationController navigation

    implicitHeight: 44
    color: Theme.surface

    Breadcrumbs {
        id: crumbs
        navigation: bar.navigation
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 0

        IconButton {
            objectName: "sidebarToggle"
            iconName: bar.navigation.sidebarCollapsed ? "menu" : "menu_open"
            tip: bar.navigation.sidebarCollapsed ? "Expand sidebar" : "Collapse sidebar"
            onClicked: bar.navigation.toggleSidebar()
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 20
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            color: Theme.dividerLine
        }
        IconButton {
            objectName: "backButton"
            iconName: "arrow_back"
            tip: "Back"
            enabled: bar.navigation.canGoBack
            onClicked: bar.navigation.goBack()
        }
        IconButton {
            objectName: "forwardButton"
            iconName: "arrow_forward"
            tip: "Forward"
            enabled: bar.navigation.canGoForward
            onClicked: bar.navigation.goForward()
        }

        Flickable {
            id: path
            objectName: "breadcrumbPath"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 8
            clip: true
            contentWidth: segments.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds

            Row {
                id: segments
                height: path.height

                Repeater {
                    model: crumbs.segments
                    delegate: Row {
                        id: segment
                        required property int index
                        required property var modelData
                        readonly property bool isLast: index === crumbs.segments.length - 1
                        height: segments.height

                        MaterialIcon {
                            visible: segment.index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            size: 18
                            color: Theme.mutedIcon
                        }
                        Label {
                            objectName: "breadcrumb_" + segment.index
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: 6
                            rightPadding: 6
                            topPadding: 6
                            bottomPadding: 6
                            width: Math.min(implicitWidth, 320)
                            text: segment.modelData.label
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            font.weight: segment.isLast ? Font.DemiBold : Font.Medium
                            color: segment.isLast ? Theme.text : Theme.secondaryText
                            font.underline: segment.modelData.tappable && tapArea.hovered

                            HoverHandler {
                                id: tapArea
                                enabled: segment.modelData.tappable
                                cursorShape: Qt.PointingHandCursor
                            }
                            TapHandler {
                                enabled: segment.modelData.tappable
                                onTapped: crumbs.activate(segment.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
