import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The operator window over a real app scope (shellFixture): every sidebar entry and its
// page, Back and Forward, collapsing, a restart on the same stores, notices, the start-up
// printer choice and the breadcrumbs of an event.
TestCase {
    id: testCase
    name: "Shell"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }

    Component {
        id: panelComponent
        SidebarPanel {}
    }

    Component {
        id: pushedPage
        Rectangle { objectName: "pushedPage"; color: "black" }
    }

    function startApp(printers, size) {
        shellFixture.setPrinters(printers === undefined ? [{ name: "DS620", status: 1 }] : printers)
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, {
            scope: scope,
            width: size ? size.width : 1280,
            height: size ? size.height : 720
        })
        verify(app)
        tryVerify(() => pageOf(app) !== null, 5000)
        return app
    }

    function init() {
        shellFixture.freshStores()
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    function expectPage(app, name) {
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === name, 5000,
                  "the page shown is " + (pageOf(app) ? pageOf(app).objectName : "none") + ", not " + name)
    }

    function click(app, objectName) {
        tryVerify(() => findChild(app, objectName) !== null, 5000, objectName + " is there")
        // Laid out and drawn before it is clicked.
        waitForRendering(app)
        const item = findChild(app, objectName)
        mouseClick(item)
        return item
    }

    function test_everySidebarEntryShowsItsPage() {
        const app = startApp()
        expectPage(app, "EventsDestination")
        const entries = [
            ["sidebar_printers", "PrintersDestination"],
            ["sidebar_devices", "DevicesDestination"],
            ["sidebar_kiosk", "KioskDestination"],
            ["sidebar_setup_health", "SetupHealthDestination"],
            ["sidebar_settings", "SettingsDestination"],
            ["sidebar_photo_pass_child", "PhotoPassDestination"],
            ["sidebar_web_server_child", "WebServerDestination"],
            ["sidebar_events", "EventsDestination"]
        ]
        for (const [entry, page] of entries) {
            click(app, entry)
            expectPage(app, page)
            compare(findChild(app, entry).selected, true, entry + " is selected")
        }
        // Outside the settings tree its child rows go away.
        verify(findChild(app, "sidebar_photo_pass_child") === null)
        // A printer was selected: no printer choice came up.
        verify(findChild(app, "printerSelectDialog") === null)
    }

    function test_thePrintersPageListsThePrintersThatCanPrint() {
        const app = startApp([{ name: "DS620", status: 1 }, { name: "Offline", status: 0 }, { name: "Busy", status: 2 }])
        // Two can print and none is chosen: the choice comes up first.
        tryVerify(() => findChild(app, "printerSelectDialog") !== null, 5000)
        scope.connectedPrinters.select("DS620")
        tryVerify(() => findChild(app, "printerSelectDialog") !== null && findChild(app, "printerSelectDialog").opened)
        mouseClick(findChild(findChild(app, "printerSelectDialog").footer, "continueButton"))
        tryVerify(() => findChild(app, "printerSelectDialog") === null, 3000)
        click(app, "sidebar_printers")
        expectPage(app, "PrintersDestination")
        const page = pageOf(app)
        verify(findChild(page, "PrintersSection"))
        verify(findChild(page, "PoolStatusWidget"))
        tryVerify(() => findChild(page, "printer_DS620") !== null)
        verify(findChild(page, "printer_Busy"))
        verify(findChild(page, "printer_Offline") === null)
        compare(findChild(page, "noPrinters").visible, false)
    }

    function test_backAndForward() {
        const app = startApp()
        const back = findChild(app, "backButton")
        const forward = findChild(app, "forwardButton")
        compare(back.enabled, false)
        compare(forward.enabled, false)
        click(app, "sidebar_printers")
        click(app, "sidebar_devices")
        expectPage(app, "DevicesDestination")
        mouseClick(back)
        expectPage(app, "PrintersDestination")
        mouseClick(back)
        expectPage(app, "EventsDestination")
        compare(back.enabled, false)
        compare(forward.enabled, true)
        mouseClick(forward)
        expectPage(app, "PrintersDestination")
        compare(findChild(app, "sidebar_printers").selected, true)
    }

    function test_collapseShowsIconsWithTooltips() {
        const app = startApp()
        const sidebar = findChild(app, "sidebar")
        const toggle = findChild(app, "sidebarToggle")
        compare(toggle.tip, "Collapse sidebar")
        mouseClick(toggle)
        tryCompare(sidebar, "width", 64, 2000)
        compare(toggle.tip, "Expand sidebar")
        const row = findChild(app, "sidebar_devices")
        compare(findChild(row, "sidebarLabel").visible, false)
        mouseMove(row, row.width / 2, row.height / 2)
        tryCompare(row.ToolTip, "visible", true, 3000)
        compare(row.ToolTip.text, "Devices")
        mouseClick(toggle)
        tryCompare(sidebar, "width", 220, 2000)
        compare(findChild(row, "sidebarLabel").visible, true)
    }

    function test_theBadgeStaysWhileCollapsed() {
        const app = startApp()
        const panel = createTemporaryObject(panelComponent, testCase,
                                            { navigation: scope.navigationController, needsAttention: true, height: 600 })
        verify(panel)
        tryVerify(() => findChild(panel, "sidebar_setup_health") !== null, 3000)
        const row = findChild(panel, "sidebar_setup_health")
        const badge = findChild(row, "badge")
        compare(badge.visible, true)
        compare(findChild(findChild(panel, "sidebar_devices"), "badge").visible, false)
        scope.navigationController.toggleSidebar()
        tryCompare(panel, "width", 64, 2000)
        compare(badge.visible, true)
        scope.navigationController.toggleSidebar()
    }

    function test_aRestartLandsOnTheSameDestination() {
        let app = startApp()
        click(app, "sidebar_devices")
        click(app, "sidebarToggle")
        expectPage(app, "DevicesDestination")
        app.destroy()
        shellFixture.stopScope(scope)
        app = startApp()
        expectPage(app, "DevicesDestination")
        tryCompare(findChild(app, "sidebar"), "width", 64, 2000)
        compare(scope.navigationController.canGoBack, false)
    }

    function test_aPrintNoticeShowsAsASnackBarInTheMiddle_data() {
        return [
            { tag: "1000 wide", width: 1000, height: 700, x: 320, barWidth: 360 },
            { tag: "300 wide", width: 300, height: 600, x: 16, barWidth: 268 }
        ]
    }

    function test_aPrintNoticeShowsAsASnackBarInTheMiddle(data) {
        const app = startApp(undefined, { width: data.width, height: data.height })
        const bar = findChild(app, "snackBar")
        compare(bar.visible, false)
        shellFixture.sendPrintNotice(scope, "Printer \"DS620\" reconnected", false)
        tryCompare(bar, "opacity", 1, 2000)
        compare(findChild(app, "snackBarText").text, "Printer \"DS620\" reconnected")
        compare(bar.x, data.x)
        compare(bar.width, data.barWidth)
        compare(bar.y + bar.height, data.height / 2)
        // It goes by itself after 1.5 s.
        tryCompare(bar, "visible", false, 5000)
    }

    function test_whileTheKioskShowsOnlySentNoticesAppearAlsoOverAPushedPage() {
        const app = startApp()
        app.pages.push(pushedPage)
        tryCompare(app.pages, "busy", false)
        scope.kioskActive = true
        const bar = findChild(app, "snackBar")
        shellFixture.sendPrintNotice(scope, "Print failed: Printer not found.", true)
        shellFixture.sendPrintNotice(scope, "Printer \"DS620\" auto-selected", false)
        wait(100)
        compare(bar.visible, false)
        shellFixture.sendPrintNotice(scope, "Sent 1 photo to printer", false)
        tryCompare(bar, "opacity", 1, 2000)
        compare(findChild(app, "snackBarText").text, "Sent 1 photo to printer")
        // The notices lie in the window's overlay layer, above the pages and the dialogs.
        const overlay = findChild(app, "noticeOverlay")
        compare(overlay.parent, app.Overlay.overlay)
        verify(overlay.z > 0)
        scope.kioskActive = false
    }

    function test_aToastComesInAtTheBottomRight() {
        const app = startApp()
        // The notices are drawn in the window's overlay layer, outside the root view's items.
        const notices = findChild(app, "noticeOverlay")
        const id = scope.notices.showToast(NoticeCenter.Success, "'iPad' connected", "9:41PM", 0)
        tryVerify(() => findChild(notices, "toast_" + id) !== null, 3000)
        const toast = findChild(notices, "toast_" + id)
        compare(toast.width, 400)
        tryVerify(() => {
            const p = toast.mapToItem(app, 0, 0)
            return Math.abs(p.x + toast.width - (app.width - 16)) < 1
        }, 3000)
        const p = toast.mapToItem(app, 0, 0)
        compare(p.y + toast.height, app.height - 16)
        scope.notices.dismissToast(id)
        tryVerify(() => findChild(notices, "toast_" + id) === null, 3000)
    }

    function test_withoutASelectedPrinterThePrinterChoiceComesUpOnce() {
        const app = startApp([{ name: "Alpha", status: 1 }, { name: "Beta", status: 1 }])
        tryVerify(() => findChild(app, "printerSelectDialog") !== null, 5000)
        const dialog = findChild(app, "printerSelectDialog")
        tryCompare(dialog, "opened", true, 3000)
        compare(dialog.title, "Select Printer")
        // A snack bar raised while the dialog is open is drawn over it.
        shellFixture.sendPrintNotice(scope, "Printer \"Alpha\" connected", false)
        const bar = findChild(app, "snackBar")
        tryCompare(bar, "opacity", 1, 2000)
        // Popups are items of the window's overlay layer; the notices are one above them.
        const overlay = findChild(app, "noticeOverlay")
        let popupItem = dialog.contentItem
        while (popupItem.parent !== app.Overlay.overlay)
            popupItem = popupItem.parent
        compare(overlay.parent, app.Overlay.overlay)
        verify(overlay.z > popupItem.z)
        const go = findChild(dialog.footer, "continueButton")
        compare(go.enabled, false)
        tryVerify(() => findChild(dialog.contentItem, "printer_Beta") !== null)
        // The snack bar takes the taps on its own area; the row is picked once it has gone.
        tryCompare(bar, "visible", false, 5000)
        mouseClick(findChild(dialog.contentItem, "printer_Beta"))
        tryCompare(go, "enabled", true)
        mouseClick(go)
        tryVerify(() => findChild(app, "printerSelectDialog") === null, 3000)
        compare(scope.connectedPrinters.selectedName, "Beta")
    }

    function test_anEventsBreadcrumbsAndItsWayBack() {
        const app = startApp()
        scope.navigationController.openEvent({ eventcode: "GALA", name: "Gala night" }, "settings")
        expectPage(app, "EventSettingsDestination")
        compare(pageOf(app).event.name, "Gala night")
        tryCompare(findChild(app, "breadcrumb_0"), "text", "Events")
        compare(findChild(app, "breadcrumb_1").text, "Gala night")
        compare(findChild(app, "breadcrumb_2").text, "Event Settings")
        compare(findChild(app, "sidebar_settings_child").selected, true)
        compare(findChild(app, "sidebar_events").selected, false)
        click(app, "sidebar_photos_child")
        expectPage(app, "EventPhotosDestination")
        click(app, "breadcrumb_0")
        expectPage(app, "EventsDestination")
        compare(findChild(app, "breadcrumb_1"), null)
    }

    function test_aStoredDestinationNoLongerKnownShowsTheEventsList() {
        shellFixture.putMain("nav_last_destination", "old_page")
        const app = startApp()
        expectPage(app, "EventsDestination")
        tryVerify(() => findChild(app, "breadcrumb_0") !== null && findChild(app, "sidebar_events") !== null)
        compare(findChild(app, "breadcrumb_0").text, "old_page")
        waitForRendering(app)
        for (const id of ["events", "printers", "devices", "kiosk", "setup_health", "settings"]) {
            verify(findChild(app, "sidebar_" + id), id)
            compare(findChild(app, "sidebar_" + id).selected, false, id)
        }
    }
}
