import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The QR placement editor opened from the settings page over a real app scope
// (shellFixture, poolsFixture): the pencil marks and the count, dragging the square with
// the mouse, and what "Save" stores.
TestCase {
    id: testCase
    name: "QrPlacement"
    width: 1280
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

    // The editor, opened by "Customize" with QR codes on, after `prepare` ran on the scope.
    function openEditor(prepare) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        verify(app)
        scope.navigationController.navigateToDestination("settings")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "SettingsDestination", 5000)
        const page = pageOf(app)
        waitForRendering(page)
        mouseClick(findChild(page, "qrSwitch"))
        tryVerify(() => findChild(page, "customizePlacementButton") !== null
                  && findChild(page, "customizePlacementButton").visible, 5000)
        waitForRendering(page)
        mouseClick(findChild(page, "customizePlacementButton"))
        tryVerify(() => findChild(app, "qrPlacementEditorDialog") !== null
                  && findChild(app, "qrPlacementEditorDialog").opened, 5000)
        const dialog = findChild(app, "qrPlacementEditorDialog")
        waitForRendering(dialog.contentItem)
        return { app: app, dialog: dialog }
    }

    function test_pencilMarksAndTheCount() {
        const opened = openEditor(() => {
            poolsFixture.setPlacement(scope, "4x6", "topLeft")
            poolsFixture.setPlacement(scope, "10x8", "topRight")
        })
        const dialog = opened.dialog
        // Every entry counts, also one of a size the list does not offer.
        compare(findChild(dialog.contentItem, "customizedCount").text, "2 customized")
        compare(findChild(dialog.contentItem, "resetThisSize").enabled, false)
        const box = findChild(dialog.contentItem, "sizeBox")
        compare(box.displayText, "6×4 landscape")
        mouseClick(box)
        tryCompare(box.popup, "opened", true)
        const list = box.popup.contentItem
        tryVerify(() => findChild(list, "sizeEntry_4x6") !== null)
        compare(findChild(findChild(list, "sizeEntry_4x6"), "pencil").visible, true)
        compare(findChild(findChild(list, "sizeEntry_6x4"), "pencil").visible, false)
        mouseClick(findChild(list, "sizeEntry_4x6"))
        tryCompare(box.popup, "opened", false)
        compare(box.displayText, "4×6 portrait")
        compare(findChild(dialog.contentItem, "resetThisSize").enabled, true)

        // "Cancel" stores nothing.
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(opened.app, "qrPlacementEditorDialog") === null, 5000)
        compare(poolsFixture.placement(scope, "6x4"), {})
    }

    function test_dragTheSquareWithTheMouse() {
        const opened = openEditor()
        const dialog = opened.dialog
        const square = findChild(dialog.contentItem, "qrSquare")
        const canvas = findChild(dialog.contentItem, "_DraggableQrCanvas")
        verify(square && canvas)
        // At first in the bottom-right corner.
        verify(square.x > canvas.width / 2 && square.y > canvas.height / 2)
        const startX = square.x
        mouseDrag(square, square.width / 2, square.height / 2, -120, -80)
        tryVerify(() => square.x < startX - 60, 5000, "the square follows the mouse")
        // Past the left and top edges it stops there.
        mouseDrag(square, square.width / 2, square.height / 2, -5000, -5000)
        tryCompare(square, "x", 0)
        tryCompare(square, "y", 0)
        compare(findChild(dialog.contentItem, "customizedCount").text, "1 customized")

        mouseClick(findChild(dialog.footer, "saveButton"))
        tryVerify(() => findChild(opened.app, "qrPlacementEditorDialog") === null, 5000)
        const stored = poolsFixture.placement(scope, "6x4")
        compare(stored.x, 0)
        compare(stored.y, 0)
        compare(stored.anchor, "bottomRight")
    }
}
