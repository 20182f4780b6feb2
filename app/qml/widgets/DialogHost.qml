import QtQuick
import QtQuick.Controls
import QtQuick.Window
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
        "spoofSizePicker": spoofSizePicker,
        "customOverride": customOverride,
        "refreshing": refreshing,
        "photoInfo": photoInfo,
        "debugPrintInfo": debugPrintInfo,
        "kioskCopies": kioskCopies,
        "kioskPin": kioskPin,
        "kioskEventPicker": kioskEventPicker,
        "kioskPinChange": kioskPinChange,
        "kioskVideoFile": kioskVideoFile,
        "manualDevice": manualDevice,
        "serverPin": serverPin,
        "removePin": removePin,
        "ethernetSetup": ethernetSetup,
        "photoPass": photoPass,
        "folderChooser": folderChooser,
        "resetAccount": resetAccount,
        "clearAppData": clearAppData,
        "qrPlacement": qrPlacement,
        "networkDiagnostics": networkDiagnostics,
        "firewallHelp": firewallHelp,
        "printerMessage": printerMessage,
        "unsavedChanges": printerMessage,
        "resetPrinterConfig": printerMessage,
        "deletePool": printerMessage,
        "poolConfig": poolConfig,
        "openFile": fileChooser,
        "saveFile": fileChooser,
        "visualMarginAdjust": visualMarginAdjust,
        "photoPassDesigner": photoPassDesigner,
        "passColorPicker": passColorPicker,
        "passTemplatePicker": passTemplatePicker,
        "passTemplateExport": passTemplateExport,
        "photoPassPreprint": photoPassPreprint,
        "searchEvents": searchEvents,
        "externalEvent": externalEvent,
        "syncOptions": syncOptions,
        "autoprintTypes": autoprintTypes,
        "collectionDetail": collectionDetail,
        "collectionShare": collectionShare
    })
    // How many pages the root view shows; a dialog opened under fewer pages steps aside
    // while more are shown, so a page pushed from a dialog is seen above it.
    property int pageDepth: 1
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
    Component { id: spoofSizePicker; SpoofSizePickerDialog {} }
    Component { id: customOverride; CustomOverrideDialog {} }
    Component { id: refreshing; RefreshingDialog {} }
    Component { id: photoInfo; PhotoInfoDialog {} }
    Component { id: debugPrintInfo; DebugPrintInfoDialog {} }
    Component { id: kioskCopies; KioskCopiesDialog {} }
    Component { id: kioskPin; KioskPinDialog { scope: host.scope } }
    Component { id: kioskEventPicker; KioskEventPickerDialog {} }
    Component { id: kioskPinChange; KioskPinChangeDialog {} }
    Component { id: kioskVideoFile; KioskVideoFileDialog {} }
    Component { id: manualDevice; ManualDeviceDialog { scope: host.scope } }
    Component { id: serverPin; PinDialog {} }
    Component { id: removePin; RemovePinDialog {} }
    Component { id: ethernetSetup; EthernetSetupDialog {} }
    Component { id: photoPass; IssuePhotoPassDialog {} }
    Component { id: folderChooser; FolderChooserDialog {} }
    Component { id: resetAccount; ResetAccountDialog {} }
    Component { id: clearAppData; ClearAppDataDialog {} }
    Component { id: qrPlacement; QrPlacementEditorDialog {} }
    Component { id: poolConfig; PoolConfigDialog { scope: host.scope } }
    Component { id: firewallHelp; FirewallHelpDialog { scope: host.scope } }
    Component { id: networkDiagnostics; NetworkDiagnosticsDialog { scope: host.scope } }
    Component { id: printerMessage; PrinterMessageDialog {} }
    Component { id: fileChooser; FileChooserDialog {} }
    Component { id: visualMarginAdjust; VisualMarginAdjustDialog {} }
    Component { id: photoPassDesigner; PhotoPassDesignerDialog { scope: host.scope } }
    Component { id: passColorPicker; PassColorPickerDialog {} }
    Component { id: passTemplatePicker; PassTemplatePickerDialog {} }
    Component { id: passTemplateExport; PassTemplateExportDialog {} }
    Component { id: photoPassPreprint; PhotoPassPreprintDialog { scope: host.scope } }

    onPageDepthChanged: {
        for (const id in shown) {
            const dialog = shown[id]
            if (dialog && typeof dialog.stepAside === "function")
                dialog.stepAside(pageDepth > dialog.pageDepthAtOpening)
        }
    }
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
            if ("pageDepthAtOpening" in dialog)
                dialog.pageDepthAtOpening = host.pageDepth
            host.shown[requestId] = dialog
            dialog.open()
            nestedWheel.takeFirst()
        }
        function onCloseRequested(requestId) {
            const dialog = host.shown[requestId]
            delete host.shown[requestId]
            if (dialog && typeof dialog.dismiss === "function")
                dialog.dismiss()
            else if (dialog)
                dialog.close()
        }
    }

    // The wheel over a dialog opened above another one.
    NestedDialogWheel {
        id: nestedWheel
        window: host.Window.window
    }

    LoadingDialog {
        visible: host.service.loading
        text: host.service.loadingText
    }
}
