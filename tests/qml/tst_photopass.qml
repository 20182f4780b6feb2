import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The Photo Pass page, the pre-print form and the designer in the operator window over a
// real app scope (shellFixture, pagesFixture).
TestCase {
    id: testCase
    name: "PhotoPass"
    width: 1400
    height: 900
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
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

    function openPage(prepare) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        shellFixture.setSizes("DS620", [{ name: "4x6", code: 1, widthMm: 101.6, heightMm: 152.4 },
                                        { name: "5x5", code: 3, widthMm: 127, heightMm: 127 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1400, height: 900 })
        verify(app)
        scope.navigationController.navigateToDestination("photo_pass")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "PhotoPassDestination", 5000)
        waitForRendering(pageOf(app))
        return app
    }

    function openedDialog(app, objectName) {
        tryVerify(() => findChild(app, objectName) !== null && findChild(app, objectName).opened, 5000, objectName)
        const dialog = findChild(app, objectName)
        waitForRendering(dialog.contentItem)
        return dialog
    }

    function test_thePageAndItsStates_data() {
        return [
            { tag: "noPrinter", printer: "", size: "", line: true, preprint: false },
            { tag: "printerWithoutSize", printer: "DS620", size: "", line: false, preprint: false },
            { tag: "configured", printer: "DS620", size: "1", line: false, preprint: true }
        ]
    }

    function test_thePageAndItsStates(data) {
        const app = openPage(() => pagesFixture.setPassDesign(scope, data.printer, data.size, true))
        const page = pageOf(app)
        compare(findChild(page, "noPrinterLine").visible, data.line)
        compare(findChild(page, "preprintButton").enabled, data.preprint)
        verify(findChild(page, "designEditorButton").enabled)
    }

    // Picks entry `index` of a combo box by clicking it open and clicking the entry.
    function pick(box, index) {
        mouseClick(box)
        tryVerify(() => box.popup.opened, 3000)
        const list = box.popup.contentItem
        tryVerify(() => list.itemAtIndex(index) !== null, 3000)
        waitForRendering(list)
        mouseClick(list.itemAtIndex(index))
        tryVerify(() => !box.popup.visible, 3000)
    }

    function test_thePageAndThePrePrintSummaryNameTheSize() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "3", true))
        const page = pageOf(app)
        tryVerify(() => findChild(page, "summaryLine_1") !== null && findChild(page, "summaryLine_1").text === "Size: 5x5",
                  5000, "the page names the size")
        mouseClick(findChild(page, "preprintButton"))
        const dialog = openedDialog(app, "photoPassPreprintDialog")
        tryCompare(findChild(dialog.contentItem, "sizeRow"), "value", "5x5 (normal)")
    }

    function test_aDoubleClickOnPrintRunsOneBatch() {
        const app = openPage(() => {
            pagesFixture.setPassDesign(scope, "DS620", "1", true)
            eventsFixture.addPhotos(scope, "GALA", 0)
        })
        mouseClick(findChild(pageOf(app), "preprintButton"))
        const dialog = openedDialog(app, "photoPassPreprintDialog")
        const eventField = findChild(dialog.contentItem, "eventField")
        tryVerify(() => eventField.count === 1, 5000, "the event is offered")
        pick(eventField, 0)
        const field = findChild(dialog.contentItem, "quantityField")
        mouseClick(field)
        field.selectAll()
        keyClick("2")
        const print = findChild(dialog.footer, "printButton")
        compare(print.text, "Print 2 Passes")
        mouseDoubleClickSequence(print)
        const done = findChild(dialog.footer, "doneButton")
        tryVerify(() => done.visible, 10000, "the run ended")
        // One batch of two: two print calls, each pass with its own code.
        compare(findChild(dialog.contentItem, "countText").text, "2 of 2")
        verify(!findChild(dialog.contentItem, "failedText").visible)
        compare(shellFixture.prints().length, 2)
        compare(shellFixture.record(scope, "photo-pass-used-ids", "GALA").length, 2)
        mouseClick(done)
        tryVerify(() => findChild(app, "photoPassPreprintDialog") === null, 5000)
    }

    function test_theQuantityField() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "preprintButton"))
        const dialog = openedDialog(app, "photoPassPreprintDialog")
        const field = findChild(dialog.contentItem, "quantityField")
        const print = findChild(dialog.footer, "printButton")
        compare(field.text, "10")
        compare(print.text, "Print 10 Passes")
        compare(print.enabled, false)
        verify(findChild(dialog.contentItem, "selectEventHint").visible)
        verify(!findChild(dialog.contentItem, "previousRow").visible)
        // Each keystroke is a text of its own: "501" passes through "5" and "50", and its
        // last step leaves the quantity at 50.
        const typed = [["0", "Print 10 Passes"], ["501", "Print 50 Passes"], ["250", "Print 250 Passes"]]
        for (const [text, button] of typed) {
            mouseClick(field)
            field.selectAll()
            for (const key of text)
                keyClick(key)
            compare(print.text, button, text)
        }
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "photoPassPreprintDialog") === null, 5000)
    }

    function test_theDesignerAddsAQrLayerAndDragsACorner() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "designEditorButton"))
        const dialog = openedDialog(app, "photoPassDesignerDialog")
        const backend = findChild(dialog, "designerBackend")
        verify(backend)

        mouseClick(findChild(dialog.contentItem, "addChip-qr-group"))
        const id = backend.selectedId
        verify(id.length > 0)
        compare(backend.selectedPart, "qr")
        const row = findChild(dialog.contentItem, "layerRow-" + id)
        // The new row is laid out (and the rows below the chips moved) on the next frame; a
        // click before lands where the row is not.
        tryVerify(() => findChild(row, "cidSubRow").height > 0, 2000, "the sub-rows are laid out")
        waitForRendering(dialog.contentItem)
        mouseClick(findChild(row, "cidSubRow"))
        compare(backend.selectedPart, "cid")
        tryCompare(findChild(dialog.contentItem, "propertyHeader"), "text", "Collection ID (QR Group 2)")
        mouseClick(findChild(row, "qrSubRow"))
        compare(backend.selectedPart, "qr")
        tryCompare(findChild(dialog.contentItem, "propertyHeader"), "text", "QR Group 2 (QR Code)")

        // The bottom right corner: the box grows by the drag. The selected box's handles
        // stand over every box, the only ones shown.
        const entry = findChild(dialog.contentItem, "layerEntry-" + id)
        const handleLayer = findChild(dialog.contentItem, "handleLayer")
        const shownHandles = []
        for (let i = 0; i < handleLayer.children.length; ++i)
            if (handleLayer.children[i].objectName === "layerHandles" && handleLayer.children[i].visible)
                shownHandles.push(handleLayer.children[i])
        compare(shownHandles.length, 1)
        const handle = findChild(shownHandles[0], "cornerHandle3")
        const frame = findChild(entry, "layerFrame")
        verify(handle && frame)
        waitForRendering(entry)
        const before = frame.width
        mouseDrag(handle, handle.width / 2, handle.height / 2, 30, 0)
        tryVerify(() => frame.width > before + 20, 2000, "the box grew")
    }

    function test_aDraggedBoxKeepsItsPlaceWhenTheCanvasChangesSize() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "designEditorButton"))
        const dialog = openedDialog(app, "photoPassDesignerDialog")
        const backend = findChild(dialog, "designerBackend")
        tryVerify(() => !backend.loadingSizes, 5000)
        mouseClick(findChild(dialog.contentItem, "addChip-text"))
        const id = backend.selectedId
        const entry = findChild(dialog.contentItem, "layerEntry-" + id)
        const frame = findChild(entry, "layerFrame")
        const hit = findChild(entry, "layerHitArea")
        waitForRendering(entry)
        const canvas = entry // as large as the canvas
        const startX = frame.x / canvas.width
        mouseDrag(hit, hit.width / 2, hit.height / 2, 60, 45)
        const dragged = { x: frame.x / canvas.width, y: frame.y / canvas.height }
        verify(dragged.x > startX + 0.05, "the box moved")

        // The designer grows shorter (as its window would): the canvas is laid out again at
        // a smaller size, and the box stays at the fractions it was dragged to.
        const oldWidth = canvas.width
        dialog.height -= 200
        tryVerify(() => canvas.width < oldWidth - 50, 5000, "the canvas changed its size")
        waitForRendering(entry)
        fuzzyCompare(frame.x / canvas.width, dragged.x, 1 / canvas.width)
        fuzzyCompare(frame.y / canvas.height, dragged.y, 1 / canvas.height)
        // Another size (its own shape) keeps it there too.
        pick(findChild(dialog.contentItem, "sizeField"), 1)
        tryVerify(() => Math.abs(canvas.width - canvas.height) < 1, 5000, "a square canvas")
        waitForRendering(entry)
        fuzzyCompare(frame.x / canvas.width, dragged.x, 1 / canvas.width)
    }

    function test_aSaveTheStoreRefusesLeavesTheDesignerOpenAndSaysWhy() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "designEditorButton"))
        const dialog = openedDialog(app, "photoPassDesignerDialog")
        mouseClick(findChild(dialog.contentItem, "addChip-shape"))
        pagesFixture.refuseSetting(scope, "photoPassConfig")
        mouseClick(findChild(dialog.contentItem, "saveAction"))
        tryVerify(() => findChild(app, "snackBarText").text.startsWith("Photo Pass design not saved: "), 5000)
        verify(findChild(app, "snackBarText").text.indexOf("disk is full") > 0)
        verify(dialog.opened, "the work is still there")
        compare(findChild(pageOf(app), "summaryLine_2").text, "Layers: 3")

        pagesFixture.acceptSettings(scope)
        mouseClick(findChild(dialog.contentItem, "saveAction"))
        tryVerify(() => findChild(app, "photoPassDesignerDialog") === null, 5000)
        tryCompare(findChild(app, "snackBarText"), "text", "Photo Pass design saved", 5000)
        tryCompare(findChild(pageOf(app), "summaryLine_2"), "text", "Layers: 4")
    }

    function test_aHiddenQrLayerHidesItsCaption() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "designEditorButton"))
        const dialog = openedDialog(app, "photoPassDesignerDialog")
        const backend = findChild(dialog, "designerBackend")
        mouseClick(findChild(dialog.contentItem, "addChip-qr-group"))
        const id = backend.selectedId
        const entry = findChild(dialog.contentItem, "layerEntry-" + id)
        const boxes = []
        for (let i = 0; i < entry.children.length; ++i)
            if (entry.children[i].objectName === "_TransformableLayer")
                boxes.push(entry.children[i])
        compare(boxes.length, 2)
        verify(boxes[0].visible && boxes[1].visible)
        const visibleBox = findChild(findChild(dialog.contentItem, "layerRow-" + id), "layerVisible")
        tryVerify(() => visibleBox.width > 0 && visibleBox.height > 0, 2000, "the row is laid out")
        // The row moves below the chips on the next frame.
        waitForRendering(dialog.contentItem)
        mouseClick(visibleBox)
        tryVerify(() => !boxes[0].visible && !boxes[1].visible, 2000, "the layer and its caption are hidden")
    }

    function test_theDesignerClosesOnlyThroughItsButtons() {
        const app = openPage(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        mouseClick(findChild(pageOf(app), "designEditorButton"))
        const dialog = openedDialog(app, "photoPassDesignerDialog")
        keyClick(Qt.Key_Escape)
        waitForRendering(dialog.contentItem)
        verify(dialog.opened)
        mouseClick(findChild(dialog.contentItem, "designerClose"))
        tryVerify(() => findChild(app, "photoPassDesignerDialog") === null, 5000)
    }
}
