import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The Kiosk Mode page and the guest kiosk in the operator window over a real app scope:
// the settings rows, launching, touches on the kiosk, the copies prompt and the keypad
// driven by taps, and the notices over the kiosk.
TestCase {
    id: testCase
    name: "Kiosk"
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

    function startApp(photos, slideshow) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (photos > 0)
            eventsFixture.addPhotos(scope, "KIOSK", photos)
        kioskFixture.setSlideshow(scope, slideshow)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 800 })
        verify(app)
        scope.navigationController.navigateToDestination("kiosk")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "KioskDestination", 5000)
        return app
    }

    function shown(root, name) {
        const item = findChild(root, name)
        return item !== null && item.visible
    }

    function click(root, name) {
        tryVerify(() => shown(root, name), 5000, name + " is shown")
        const item = findChild(root, name)
        waitForRendering(item)
        mouseClick(item)
        return item
    }

    function subtitleOf(row) {
        return findChild(row, "subtitle").text
    }

    // Launch Kiosk, and the kiosk page once it is on top.
    function launch(app) {
        click(pageOf(app), "launchButton")
        tryVerify(() => app.pages.currentItem && app.pages.currentItem.objectName === "KioskScreen", 5000)
        const kiosk = app.pages.currentItem
        tryVerify(() => !app.pages.busy, 5000)
        return kiosk
    }

    function test_settingsRows() {
        const app = startApp(0, true)
        const page = pageOf(app)
        const backend = findChild(page, "kioskDestinationBackend")

        // The source switch shows the event row and keeps the chosen code when hidden.
        verify(!shown(page, "eventRow"))
        backend.setSourceIndex(1)
        tryVerify(() => shown(page, "eventRow"))
        compare(subtitleOf(findChild(page, "eventRow")), "None selected")
        kioskFixture.setSelectedEventcode(scope, "GALA24")
        compare(subtitleOf(findChild(page, "eventRow")), "GALA24")
        backend.setSourceIndex(0)
        tryVerify(() => !shown(page, "eventRow"))
        compare(kioskFixture.selectedEventcode(scope), "GALA24")

        // Slideshow off hides the interval and timeout rows.
        verify(shown(page, "intervalRow") && shown(page, "timeoutRow"))
        click(page, "slideshowSwitch")
        tryVerify(() => !shown(page, "intervalRow") && !shown(page, "timeoutRow"))
        compare(subtitleOf(findChild(page, "slideshowRow")), "Shows photo grid directly")

        // " 1234 " is stored as four digits; letters keep the dialog open.
        compare(subtitleOf(findChild(page, "exitPinRow")), "4 digits configured")
        click(page, "changePinButton")
        tryVerify(() => shown(app, "kioskPinChangeDialog"), 5000)
        const dialog = findChild(app, "kioskPinChangeDialog")
        const field = findChild(dialog, "pinField")
        tryVerify(() => field.activeFocus, 5000)
        compare(field.text, "")
        compare(field.echoMode, TextInput.Password)
        keyClick("1"); keyClick("2"); keyClick("a")
        click(dialog, "saveButton")
        verify(dialog.visible)
        field.text = " 1234 "
        click(dialog, "saveButton")
        tryVerify(() => findChild(app, "kioskPinChangeDialog") === null, 5000)
        tryCompare(findChild(findChild(page, "exitPinRow"), "subtitle"), "text", "4 digits configured")
        verify(kioskFixture.isPin(scope, "1234"))

        // Clearing the video.
        kioskFixture.setIdleVideo(scope, "/srv/videos/loop.mp4")
        compare(subtitleOf(findChild(page, "idleVideoRow")), "loop.mp4")
        click(page, "clearVideoButton")
        tryCompare(findChild(findChild(page, "idleVideoRow"), "subtitle"), "text", "No video selected")
        verify(!shown(page, "clearVideoButton"))
        compare(kioskFixture.idleVideo(scope), "")
    }

    function test_twoFingersOnATileThenTheKeypad() {
        const app = startApp(3, false)
        const before = shellFixture.windowCalls().length
        const kiosk = launch(app)
        verify(scope.kioskActive)
        compare(shellFixture.windowCalls().slice(before), ["fullScreen"])
        tryVerify(() => shown(kiosk, "idleLogo"), 5000)
        tryVerify(() => kiosk.kiosk.photos.count === 3, 5000)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        tryCompare(kiosk.kiosk, "state", "gallery")
        tryVerify(() => !shown(kiosk, "exitHint"), 5000)
        tryVerify(() => findChild(kiosk, "galleryTile") !== null, 5000)
        const tile = findChild(kiosk, "galleryTile")
        waitForRendering(tile)

        const touch = touchEvent(tile)
        touch.press(0, tile, 20, 20).commit()
        touch.stationary(0).press(1, tile, 60, 60).commit()
        tryVerify(() => kiosk.kiosk.holdShown)
        const centre = kiosk.kiosk.holdCentre
        // A third finger changes nothing.
        touch.stationary(0).stationary(1).press(2, kiosk, 900, 500).commit()
        compare(kiosk.kiosk.holdCentre, centre)
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        verify(!kiosk.kiosk.holdShown)
        touch.release(0, tile).release(1, tile).release(2, kiosk).commit()

        // The keypad: a wrong PIN, then the right one by taps.
        const pad = findChild(app, "kioskPinDialog")
        // The keys are the keypad's delegates: found through the keypad itself.
        const keys = findChild(pad, "keypad")
        for (const digit of ["1", "1", "1", "1"])
            click(keys, "key_" + digit)
        tryVerify(() => shown(pad, "pinError"))
        click(keys, "key_8")
        verify(!shown(pad, "pinError"))
        click(keys, "key_DEL")
        for (const digit of ["8", "0", "6", "2"])
            click(keys, "key_" + digit)
        tryVerify(() => app.pages.currentItem && app.pages.currentItem.objectName !== "KioskScreen", 5000)
        verify(!scope.kioskActive)
        compare(shellFixture.windowCalls().slice(before), ["fullScreen", "normal"])
        compare(pageOf(app).objectName, "KioskDestination")
    }

    function test_copiesPromptByTaps() {
        const app = startApp(2, false)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 2, 5000)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        tryVerify(() => findChild(kiosk, "galleryTile") !== null, 5000)
        const tile = findChild(kiosk, "galleryTile")
        waitForRendering(tile)
        mouseClick(tile)
        tryCompare(kiosk.kiosk, "state", "preview")
        click(kiosk, "printButton")
        tryVerify(() => shown(app, "kioskCopiesDialog"), 5000)
        const prompt = findChild(app, "kioskCopiesDialog")
        verify(!findChild(prompt, "minusButton").enabled)
        click(prompt, "plusButton")
        click(prompt, "plusButton")
        compare(findChild(prompt, "printButton").text, "Print 3")
        click(prompt, "minusButton")
        compare(findChild(prompt, "copiesCount").text, "2")
        click(prompt, "cancelButton")
        tryVerify(() => findChild(app, "kioskCopiesDialog") === null, 5000)
        compare(kiosk.kiosk.state, "preview")
        verify(!kiosk.kiosk.printing)
    }

    function test_exitCornerAndNoticesOverTheKiosk() {
        const app = startApp(1, true)
        const kiosk = launch(app)
        // A long press away from the corner opens nothing.
        mousePress(kiosk, kiosk.width / 2, kiosk.height / 2)
        wait(1500)
        mouseRelease(kiosk, kiosk.width / 2, kiosk.height / 2)
        verify(!shown(app, "kioskPinDialog"))
        // In the corner it asks for the PIN.
        mousePress(kiosk, kiosk.width - 20, 20)
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        mouseRelease(kiosk, kiosk.width - 20, 20)
        click(findChild(app, "kioskPinDialog"), "cancelButton")
        tryVerify(() => findChild(app, "kioskPinDialog") === null, 5000)
        compare(app.pages.currentItem, kiosk)

        const overlay = findChild(app, "noticeOverlay")
        const snack = findChild(overlay, "snackBar")
        shellFixture.sendPrintNotice(scope, "Print failed: out of paper", true)
        wait(50)
        verify(!snack.shown)
        shellFixture.sendPrintNotice(scope, "Sent 1 photo to printer", false)
        tryVerify(() => snack.shown && snack.opacity === 1, 5000)
        compare(findChild(overlay, "snackBarText").text, "Sent 1 photo to printer")
    }
}
