import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Velloway

// The operator window's one layout: the app bar on top; below it the sidebar, a thin
// divider, and the breadcrumb bar above the page of the current destination.
Item {
    id: shell

    required property AppScope scope
    readonly property NavigationController navigation: scope.navigationController
    readonly property Item page: body.item

    ShellBackend {
        id: backend
        scope: shell.scope
        onPageChanged: body.show()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        QuillonAppBar {
            objectName: "appBar"
            Layout.fillWidth: true
            scope: shell.scope
            onLoginRequested: shell.StackView.view.push(Qt.resolvedUrl("../../screens/shell/LoginScreen.qml"),
                                                        { scope: shell.scope })
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SidebarPanel {
                id: sidebar
                objectName: "sidebar"
                Layout.fillHeight: true
                Layout.preferredWidth: implicitWidth
                navigation: shell.navigation
                authenticated: !!shell.scope.quillonApiController && shell.scope.quillonApiController.isAuthenticated === true
                needsAttention: !!shell.scope.setupHealthController && shell.scope.setupHealthController.needsAttention === true
            }

            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.dividerLine
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                BreadcrumbBar {
                    objectName: "breadcrumbBar"
                    Layout.fillWidth: true
                    navigation: shell.navigation
                }

                Loader {
                    id: body
                    objectName: "destinationBody"
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    property string shownKey

                    function show() {
                        if (backend.page.length === 0 || shownKey === backend.pageKey)
                            return
                        shownKey = backend.pageKey
                        const properties = { scope: shell.scope }
                        if (backend.pageTakesEvent)
                            properties.event = shell.navigation.currentEvent
                        setSource(Qt.resolvedUrl("../../screens/destinations/" + backend.page + ".qml"), properties)
                    }

                    Component.onCompleted: show()

                    // A newer record of the open event reaches its page without a new page.
                    Connections {
                        target: shell.navigation
                        function onCurrentEventChanged() {
                            if (backend.pageTakesEvent && body.item && shell.navigation.hasEvent)
                                body.item.event = shell.navigation.currentEvent
                        }
                    }
                }
            }
        }
    }

    // Once the shell's first frame is on screen.
    Connections {
        id: firstFrame
        target: shell.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            backend.firstFrameDrawn()
        }
    }
}
