import QtQuick
import QtQuick.Controls
import Velloway

// Opens the dialog of each request of the dialog service and the loading indicator.
Item {
    id: host

    required property AppScope scope
    readonly property DialogService service: scope.dialogs
    readonly property var kinds: ({
        "confirmDelete": confirmDelete,
        "selectPrinter": selectPrinter,
        "logoutConfirm": logoutConfirm,
        "loginError": loginError,
        "selectEnvironment": selectEnvironment,
        "copies": copies,
        "includeQr": includeQr,
        "sizeOverrides": sizeOverrides,
        "refreshing": refreshing,
        "photoInfo": photoInfo,
        "debugPrintInfo": debugPrintInfo,
        "searchEvents": searchEvents,
        "externalEvent": externalEvent,
        "syncOptions": syncOptions,
        "autoprintTypes": autoprintTypes,
        "collectionDetail": collectionDetail,
        "collectionShare": collectionShare
    })
    // Request id -> its dialog (null once the dialog is gone).
    property var shown: ({})

    Component { id: confirmDelete; ConfirmDeleteDialog {} }
    Component { id: selectPrinter; PrinterSelectDialog { scope: host.scope } }
    Component { id: logoutConfirm; LogoutConfirmDialog {} }
    Component { id: loginError; LoginErrorDialog {} }
    Component { id: selectEnvironment; EnvironmentDialog {} }
    Component { id: copies; CopiesDialog {} }
    Component { id: includeQr; IncludeQrDialog {} }
    Component { id: sizeOverrides; SizeOverrideDialog { scope: host.scope } }
    Component { id: refreshing; RefreshingDialog {} }
    Component { id: photoInfo; PhotoInfoDialog {} }
    Component { id: debugPrintInfo; DebugPrintInfoDialog {} }
    Component { id: searchEvents; SearchEventsDialog { scope: host.scope } }
    Component { id: externalEvent; ExternalEventDialog { scope: host.scope } }
    Component { id: syncOptions; SyncOptionsDialog {} }
    Component { id: autoprintTypes; CloudAutoprintDialog { scope: host.scope } }
    Component { id: collectionDetail; CollectionDetailDialog { scope: host.scope } }
    Component { id: collectionShare; CollectionShareDialog { scope: host.scope } }

    Connections {
        target: host.service
        function onRequested(requestId, kind, args) {
            const component = host.kinds[kind]
            if (!component) {
                console.warn("No dialog for", kind)
                host.service.complete(requestId, null)
                return
            }
            const dialog = component.createObject(host, {
                service: host.service,
                requestId: requestId,
                dialogArguments: args,
                windowWidth: host.width,
                windowHeight: host.height
            })
            host.shown[requestId] = dialog
            dialog.open()
        }
        function onCloseRequested(requestId) {
            const dialog = host.shown[requestId]
            delete host.shown[requestId]
            if (dialog)
                dialog.close()
        }
    }

    LoadingDialog {
        visible: host.service.loading
        text: host.service.loadingText
    }
}
