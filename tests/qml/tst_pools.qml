import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Velloway

// The "Print Pools" card and the pool editor over a real app scope (shellFixture,
// poolsFixture): collapsed, expanded, empty and with pools; the editor's "Save" rule.
TestCase {
    id: testCase
    name: "Pools"
    width: 1280
    height: 900
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }
    Component {
        id: windowComponent
        Main { visible: true }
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

    // The printers page with the station's printers, after `prepare` ran on the started scope.
    function openPrinters(prepare) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }, { name: "DNP Spare", status: 0 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        verify(app)
        scope.navigationController.navigateToDestination("printers")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "PrintersDestination", 5000)
        waitForRendering(pageOf(app))
        return app
    }

    function cardOf(app) {
        const card = findChild(pageOf(app), "PoolStatusWidget")
        verify(card)
        return card
    }

    function expand(card) {
        mouseClick(findChild(card, "poolsHeader"), 20, 20)
        tryCompare(findChild(card, "poolsBody"), "visible", true)
        waitForRendering(card)
    }

    function rowsOf(card) {
        const list = findChild(card, "poolList")
        const rows = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const row = list.contentItem.children[i]
            if (row.objectName === "_PoolListItem")
                rows.push(row)
        }
        rows.sort((a, b) => a.index - b.index)
        return rows
    }

    function test_collapsedThenEmpty() {
        const card = cardOf(openPrinters())
        compare(findChild(card, "poolsBody").visible, false)
        compare(findChild(card, "poolModeChipText").text, "Disabled")
        expand(card)
        compare(findChild(card, "poolsEmptyState").visible, true)
        // Centred in the card.
        for (const item of [findChild(card, "poolsEmptyState").children[0], findChild(card, "createPoolButton")]) {
            const middle = item.mapToItem(card, item.width / 2, 0).x
            fuzzyCompare(middle, card.width / 2, 2)
        }
        const title = findChild(card, "noPoolsTitle")
        compare(title.horizontalAlignment, Text.AlignHCenter)
        fuzzyCompare(title.mapToItem(card, title.width / 2, 0).x, card.width / 2, 2)
        compare(findChild(card, "poolCount").visible, false)
        compare(findChild(card, "poolsInfo").visible, false)
        compare(findChild(card, "poolList").visible, false)
        // The header toggles the body.
        mouseClick(findChild(card, "poolsHeader"), 20, 20)
        tryCompare(findChild(card, "poolsBody"), "visible", false)
    }

    function test_rowsShowPrintersSizesAndQueues() {
        const card = cardOf(openPrinters(() => {
            poolsFixture.createPool(scope, "Sixes", ["DS620", "DNP Spare"], ["6x4", "4x6", "5x7", "8x10"], true)
            poolsFixture.createPool(scope, "Strips", ["DS620"], ["2x6 strip"], false)
            poolsFixture.setJobCounts(scope, { "DS620": 4, "DNP Spare": 2 })
        }))
        expand(card)
        compare(findChild(card, "poolsEmptyState").visible, false)
        compare(findChild(card, "poolCount").text, "2 pools")
        compare(findChild(card, "poolsInfo").visible, true)
        tryVerify(() => rowsOf(card).length === 2)
        const rows = rowsOf(card)
        compare(findChild(rows[0], "poolName").text, "Sixes")
        compare(findChild(rows[0], "defaultChip").visible, true)
        compare(findChild(rows[1], "defaultChip").visible, false)
        // Never refreshed: nobody is online yet.
        compare(findChild(rows[0], "printerLine").text, "2 printers (0 online) \u00B7 6x4, 4x6, 5x7...")
        compare(findChild(rows[1], "printerLine").text, "1 printer (0 online) \u00B7 2x6 strip")
        compare(findChild(rows[0], "queuedCount").text, "6")
        compare(rows[0].load, "error")
        compare(findChild(rows[1], "queuedCount").text, "4")
        compare(rows[1].load, "accent")
    }

    function test_theEditorSavesOnlyANamedPoolWithAPrinterAndASize() {
        const app = openPrinters()
        const card = cardOf(app)
        mouseClick(findChild(card, "createPool"))
        tryVerify(() => findChild(app, "poolConfigDialog") !== null && findChild(app, "poolConfigDialog").opened)
        const dialog = findChild(app, "poolConfigDialog")
        compare(dialog.title, "Create Print Pool")
        const save = findChild(dialog.footer, "saveButton")
        compare(save.enabled, false)
        // Both printers are listed, connected or not, with their status words.
        const spare = findChild(dialog.contentItem, "poolPrinter_DNP Spare")
        verify(spare)
        compare(findChild(spare, "statusWord").text, "Offline")
        compare(findChild(findChild(dialog.contentItem, "poolPrinter_DS620"), "statusWord").text, "Ready")

        const name = findChild(dialog.contentItem, "poolNameField")
        mouseClick(name)
        keyClick(Qt.Key_Space); keyClick(Qt.Key_Space)
        mouseClick(findChild(dialog.contentItem, "poolPrinter_DS620"))
        mouseClick(findChild(dialog.contentItem, "sizeChip_6x4"))
        compare(save.enabled, false) // a name of spaces
        mouseClick(name)
        keyClick(Qt.Key_A)
        tryCompare(save, "enabled", true)
        mouseClick(findChild(dialog.contentItem, "sizeChip_6x4")) // off again
        compare(save.enabled, false)
        mouseClick(findChild(dialog.contentItem, "sizeChip_6x4"))
        mouseClick(save)
        tryVerify(() => findChild(app, "poolConfigDialog") === null, 5000)
        tryVerify(() => poolsFixture.poolNames(scope).length === 1, 5000)
        compare(poolsFixture.poolNames(scope)[0], "a")
    }

    // A name longer than its row is cut short of the check box, not drawn under it.
    function test_aLongPrinterNameEndsBeforeItsBox() {
        const longName = "Mitsubishi_CP_D90DW_with_a_very_long_queue_name_for_the_list_of_the_pool"
        shellFixture.setPrinters([{ name: "DS620", status: 1 }, { name: longName, status: 0 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        scope.navigationController.navigateToDestination("printers")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "PrintersDestination", 5000)
        mouseClick(findChild(cardOf(app), "createPool"))
        tryVerify(() => findChild(app, "poolConfigDialog") !== null && findChild(app, "poolConfigDialog").opened)
        const dialog = findChild(app, "poolConfigDialog")
        const row = findChild(dialog.contentItem, "poolPrinter_" + longName)
        waitForRendering(row)
        const name = findChild(row, "printerName")
        verify(name.truncated, "the name is cut short")
        const nameEnd = name.mapToItem(row, name.width, 0).x
        verify(nameEnd <= row.indicator.x, "the name ends at " + nameEnd + ", the box starts at " + row.indicator.x)
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "poolConfigDialog") === null, 5000)
    }

    function test_withoutPrintersTheListSaysSoInItsBox() {
        shellFixture.setPrinters([])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        // Without a printer the station asks for one at start; that dialog is left first.
        tryVerify(() => findChild(app, "printerSelectDialog") !== null && findChild(app, "printerSelectDialog").opened, 5000)
        const choice = findChild(app, "printerSelectDialog")
        waitForRendering(choice.contentItem)
        mouseClick(app, 10, app.height - 10) // outside it: no printer to continue with
        tryVerify(() => findChild(app, "printerSelectDialog") === null, 5000)
        scope.navigationController.navigateToDestination("printers")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "PrintersDestination", 5000)
        mouseClick(findChild(cardOf(app), "createPool"))
        tryVerify(() => findChild(app, "poolConfigDialog") !== null && findChild(app, "poolConfigDialog").opened)
        const text = findChild(findChild(app, "poolConfigDialog").contentItem, "noPrintersAvailable")
        verify(text.visible)
        const box = text.parent
        verify(box.height >= text.height + 8, "the border goes round the text, not through it")
        mouseClick(findChild(findChild(app, "poolConfigDialog").footer, "cancelButton"))
        tryVerify(() => findChild(app, "poolConfigDialog") === null, 5000)
    }

    function test_aPoolNameShowsWholeWhereThereIsRoom() {
        const card = cardOf(openPrinters(() => poolsFixture.createPool(scope, "Pool 1", ["DS620"], ["6x4"], false)))
        expand(card)
        tryVerify(() => rowsOf(card).length === 1)
        const name = findChild(rowsOf(card)[0], "poolName")
        waitForRendering(name)
        compare(name.text, "Pool 1")
        verify(!name.truncated, "not cut short: " + name.width + " of " + name.implicitWidth)
    }

    // The window sets one accent: a switch on a page and a check box in a dialog take the
    // station's orange, not Material's default pink.
    function test_oneAccentForPagesAndDialogs() {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        const window = windowComponent.createObject(null, { scope: scope })
        tryCompare(scope, "ready", true, 20000)
        tryVerify(() => findChild(window.contentItem, "sidebarShell") !== null, 5000)
        scope.navigationController.navigateToDestination("printers")
        const app = findChild(window.contentItem, "app").item
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "PrintersDestination", 5000)
        const card = cardOf(app)
        verify(Qt.colorEqual(findChild(card, "poolModeSwitch").Material.accent, Theme.primary))
        verify(!Qt.colorEqual(Theme.primary, Theme.secondary))
        mouseClick(findChild(card, "createPool"))
        tryVerify(() => findChild(app, "poolConfigDialog") !== null && findChild(app, "poolConfigDialog").opened)
        const row = findChild(findChild(app, "poolConfigDialog").contentItem, "poolPrinter_DS620")
        verify(Qt.colorEqual(row.Material.accent, Theme.primary), String(row.Material.accent))
        mouseClick(findChild(findChild(app, "poolConfigDialog").footer, "cancelButton"))
        tryVerify(() => findChild(app, "poolConfigDialog") === null, 5000)
        // The window goes before its scope does.
        window.destroy()
        wait(0)
    }
}
