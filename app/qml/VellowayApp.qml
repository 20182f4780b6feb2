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
        pageDepth: stack.depth
    }

    // Pages that flows push and await (screens/<page>.qml, given the scope): the flow goes
    // on once its page has left the stack.
    Connections {
        target: app.scope.pages
        function onPushRequested(requestId, page, properties) {
            const item = stack.push(Qt.resolvedUrl("screens/" + page + ".qml"),
                                    Object.assign({ scope: app.scope }, properties))
            if (!item) {
                console.warn("Cannot show the page", page)
                app.scope.pages.closed(requestId)
                return
            }
            app.pushedPages.push({ requestId: requestId, item: item })
        }
    }
    // Pages pushed for the page service that are still on the stack.
    property var pushedPages: []
    Connections {
        target: stack
        function onDepthChanged() {
            const still = []
            for (const entry of app.pushedPages) {
                if (entry.item && stack.find(found => found === entry.item, StackView.DontLoad))
                    still.push(entry)
                else
                    app.scope.pages.closed(entry.requestId)
            }
            app.pushedPages = still
        }
    }
}
