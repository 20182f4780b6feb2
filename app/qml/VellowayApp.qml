import QtQuick
import QtQuick.Controls
import Velloway

// The root view: the pages (the sidebar shell, and full pages pushed above it such as the
// guest kiosk or the login) under the window's dialogs, and the notices above them all:
// a snack bar raised while a dialog is open is seen.
Item {
    id: app

    required property AppScope scope
    readonly property StackView pages: stack

    StackView {
        id: stack
        objectName: "pages"
        anchors.fill: parent
        initialItem: shellComponent
    }

    Component {
        id: shellComponent
        SidebarShell {
            objectName: "sidebarShell"
            scope: app.scope
        }
    }

    NoticeOverlay {
        objectName: "noticeOverlay"
        // Dialogs live in the window's overlay layer; the notices sit above them there,
        // over the root view's area.
        parent: Overlay.overlay
        z: 1000
        x: 0
        y: 0
        width: app.width
        height: app.height
        notices: app.scope.notices
    }

    DialogHost {
        anchors.fill: parent
        scope: app.scope
    }
}
