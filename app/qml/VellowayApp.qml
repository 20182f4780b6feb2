import QtQuick
import QtQuick.Controls
import Velloway

// The root view: the pages (the sidebar shell, and full pages pushed above it such as the
// guest kiosk or the login) under the window's notices and dialogs.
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
        anchors.fill: parent
        notices: app.scope.notices
    }

    DialogHost {
        anchors.fill: parent
        scope: app.scope
    }
}
