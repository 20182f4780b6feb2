import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// An event's settings and the Issue Photo Pass dialog in the operator window, over a real
// app scope with stored events (shellFixture, eventsFixture, pagesFixture).
TestCase {
    id: testCase
    name: "EventSettings"
    width: 1280
    height: 800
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

    function start(prepare) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        shellFixture.setSizes("DS620", [{ name: "4x6", code: 1, widthMm: 101.6, heightMm: 152.4 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        eventsFixture.addPhotos(scope, "GALA", 1)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 800 })
        verify(app)
        return app
    }

    function openPage(app, subItem, objectName) {
        scope.navigationController.openEvent({ eventcode: "GALA", name: "Gala" }, subItem)
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === objectName, 5000)
        waitForRendering(pageOf(app))
        return pageOf(app)
    }

    function test_theRowsAndThePassCard() {
        const app = start(() => {
            pagesFixture.addSizeOverride(scope, "GALA", "1800x1200", "1200x1800:r")
            pagesFixture.setPassDesign(scope, "DS620", "1", false)
        })
        const page = openPage(app, "settings", "EventSettingsDestination")
        compare(findChild(page, "chooseFolderButtonSubtitle").text, "None selected")
        compare(findChild(page, "chooseFolderButtonSubtitle").font.italic, true)
        compare(findChild(page, "configureOverridesButtonSubtitle").text, "1 override(s)")
        const card = findChild(page, "_PhotoPassOverridesCard")
        tryCompare(findChild(card, "paidSwitch"), "visible", true)
        // No record: the design's default (unpaid here).
        compare(findChild(card, "paidSwitch").checked, false)
        compare(findChild(card, "paidSubtitle").text, "Passes for this event are unpaid")
        // The switch stands at the card's end (as the full-width "Save" does), and "Save"
        // with its icon in the middle of its button.
        const paidSwitch = findChild(card, "paidSwitch")
        const save = findChild(card, "saveOverridesButton")
        verify(Math.abs(paidSwitch.mapToItem(card, paidSwitch.width, 0).x - save.mapToItem(card, save.width, 0).x) <= 8,
               "switch at the end")
        const saveRow = save.contentItem.children[0]
        verify(Math.abs(saveRow.mapToItem(save, saveRow.width / 2, 0).x - save.width / 2) <= 1, "Save centred")
        mouseClick(findChild(card, "paidSwitch"))
        tryCompare(findChild(card, "paidSubtitle"), "text", "Passes for this event are paid")
        compare(pagesFixture.passOverrides(scope, "GALA"), {})
        const name = findChild(card, "displayNameField")
        mouseClick(name)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_G)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Space)
        compare(name.text, " ga ")
        mouseClick(findChild(card, "saveOverridesButton"))
        tryCompare(findChild(app, "snackBarText"), "text", "Photo Pass overrides saved")
        compare(pagesFixture.passOverrides(scope, "GALA"), { isPaid: true, displayName: "ga" })
        // The field shows the name as it was stored.
        tryCompare(name, "text", "ga")

        // "Configure" opens the event's size overrides.
        mouseClick(findChild(page, "configureOverridesButton"))
        tryVerify(() => findChild(app, "sizeOverrideDialog") !== null && findChild(app, "sizeOverrideDialog").opened, 5000)
        findChild(app, "sizeOverrideDialog").close()
        tryVerify(() => findChild(app, "sizeOverrideDialog") === null, 5000)
    }

    function test_theIssuePhotoPassDialog() {
        const app = start(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        const page = openPage(app, "photos", "EventPhotosDestination")
        mouseClick(findChild(page, "photoPassButton"))
        tryVerify(() => findChild(app, "issuePhotoPassDialog") !== null && findChild(app, "issuePhotoPassDialog").opened, 5000)
        const dialog = findChild(app, "issuePhotoPassDialog")
        const content = dialog.contentItem
        compare(findChild(content, "printerLine").text, "Printer: DS620")
        // The size by its name, as the Photo Pass page names it.
        compare(findChild(content, "sizeLine").text, "Size: 4x6 (normal)")
        compare(findChild(content, "copiesValue").text, "1")
        compare(findChild(content, "fewerCopies").enabled, false)
        verify(findChild(content, "paidChip").checked)
        verify(!findChild(content, "unpaidChip").checked)
        // The chip already chosen changes nothing; the other one switches.
        mouseClick(findChild(content, "paidChip"))
        verify(findChild(content, "paidChip").checked)
        mouseClick(findChild(content, "unpaidChip"))
        verify(findChild(content, "unpaidChip").checked)
        verify(!findChild(content, "paidChip").checked)
        // Up to 50.
        const more = findChild(content, "moreCopies")
        for (let i = 1; i < 50; ++i)
            mouseClick(more)
        compare(findChild(content, "copiesValue").text, "50")
        compare(more.enabled, false)
        verify(findChild(content, "fewerCopies").enabled)
        // "Cancel" closes it without printing.
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "issuePhotoPassDialog") === null, 5000)
    }

    function test_withoutADesignThereIsNoDialog() {
        const app = start()
        const page = openPage(app, "photos", "EventPhotosDestination")
        mouseClick(findChild(page, "photoPassButton"))
        tryCompare(findChild(app, "snackBarText"), "text",
                   "Photo Pass not configured. Go to Settings → Photo Pass → Design Editor first.")
        verify(findChild(app, "issuePhotoPassDialog") === null)
    }
}
