import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The Kiosk Mode page and the guest kiosk in the operator window over a real app scope:
// the settings rows, launching, taps and touches on the kiosk as guests give them, the
// copies prompt and the keypad driven by taps, a broken photo, what the window and the keys
// cannot do to the kiosk, and the notices over the kiosk.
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

    Component {
        id: previewComponent
        KioskPhotoPreview {}
    }

    SignalSpy {
        id: printRequests
        signalName: "printRequested"
    }

    // Every kiosk here is an ordinary session (broken photos, a video that cannot play) of
    // a station that writes crash logs as it ships: it leaves none behind.
    function initTestCase() {
        shellFixture.writeCrashLogs(true)
    }

    function init() {
        shellFixture.freshStores()
    }

    function cleanup() {
        kioskFixture.setHoldMs(300)
        kioskFixture.setCopiesSettleMs(300)
        kioskFixture.setViewSettleMs(300)
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
        compare(shellFixture.crashLogFiles(), [], "crash logs in the data folder")
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    // `photos` photos of the event "KIOSK", or of `eventcode` (photos already decoded under
    // one name stay in the window's image cache for the tests after).
    function startApp(photos, slideshow, eventcode) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (photos > 0)
            eventsFixture.addPhotos(scope, eventcode || "KIOSK", photos)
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
        tryVerify(() => shown(root, name) && findChild(root, name).enabled, 5000, name + " can be pressed")
        const item = findChild(root, name)
        waitForRendering(item)
        mouseClick(item)
        return item
    }

    // Until the view shown takes presses (a view coming in settles for a moment), as a
    // guest's next tap comes.
    function settled(kiosk) {
        tryVerify(() => !kiosk.kiosk.waking && !kiosk.kiosk.settling, 5000, "the view has settled")
    }

    // A quick tap, by mouse or by finger.
    function tap(item, x, y, byTouch) {
        if (byTouch) {
            const touch = touchEvent(item)
            touch.press(0, item, x, y).commit()
            touch.release(0, item, x, y).commit()
        } else {
            mouseClick(item, x, y)
        }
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

    function test_theFirstTapOnlyWakes_data() {
        return [
            { tag: "slideshow, mouse", slideshow: true, touch: false },
            { tag: "slideshow, touch", slideshow: true, touch: true },
            { tag: "gallery, mouse", slideshow: false, touch: false },
            { tag: "gallery, touch", slideshow: false, touch: true },
        ]
    }

    // One quick tap on the idle screen where a tile will be: the kiosk wakes and the view
    // it opens stays as it opened; only the next tap acts on it.
    function test_theFirstTapOnlyWakes(data) {
        const app = startApp(6, data.slideshow)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 6, 5000)
        tryVerify(() => shown(kiosk, "idleLogo"), 5000)
        waitForRendering(kiosk)
        // Inside the gallery's first tile (below the 72 px header, past the 12 px margin).
        const x = 150, y = 220
        tap(kiosk, x, y, data.touch)
        tryVerify(() => !kiosk.kiosk.waking, 5000)
        compare(kiosk.kiosk.state, data.slideshow ? "slideshow" : "gallery")
        // Past the cross-fade, nothing more has happened.
        wait(600)
        compare(kiosk.kiosk.state, data.slideshow ? "slideshow" : "gallery")
        compare(kiosk.kiosk.selectedPhoto.photoId, undefined)

        if (data.slideshow) {
            tap(kiosk, x, y, data.touch)
            tryCompare(kiosk.kiosk, "state", "gallery")
            wait(600)
            compare(kiosk.kiosk.state, "gallery")
        }
        // The tap landed where the first tile is; now it opens that photo.
        tryVerify(() => findChild(kiosk, "galleryTile") !== null, 5000)
        const tile = findChild(kiosk, "galleryTile")
        waitForRendering(tile)
        const at = tile.mapToItem(kiosk, 0, 0)
        verify(x > at.x && x < at.x + tile.width && y > at.y && y < at.y + tile.height)
        settled(kiosk)
        tap(kiosk, x, y, data.touch)
        tryCompare(kiosk.kiosk, "state", "preview")
        compare(kiosk.kiosk.selectedPhoto.photoId, tile.photoId)
    }

    function test_aDoubleTapOnTheSlideshowOpensNoPreview_data() {
        return [
            { tag: "mouse, a double click", touch: false, apartMs: 0 },
            { tag: "mouse, 150 ms apart", touch: false, apartMs: 150 },
            { tag: "touch, 150 ms apart", touch: true, apartMs: 150 },
        ]
    }

    // Two quick taps on the slideshow where a tile of the gallery will be: the first opens
    // the gallery, the second lands on it while it comes in and does nothing. Once it has
    // settled, a tap there opens that photo.
    function test_aDoubleTapOnTheSlideshowOpensNoPreview(data) {
        // Long enough that the second tap comes within it on any machine.
        kioskFixture.setViewSettleMs(1500)
        const app = startApp(6, true, "TAPS")
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 6, 5000)
        tap(kiosk, 20, 20, data.touch)
        tryCompare(kiosk.kiosk, "state", "slideshow")
        tryVerify(() => !kiosk.kiosk.waking && !kiosk.kiosk.settling, 5000)
        waitForRendering(kiosk)
        // Inside the gallery's first tile.
        const x = 150, y = 220
        if (data.apartMs === 0 && !data.touch) {
            mouseDoubleClickSequence(kiosk, x, y)
        } else {
            tap(kiosk, x, y, data.touch)
            compare(kiosk.kiosk.state, "gallery")
            verify(kiosk.kiosk.settling, "the gallery is still coming in")
            wait(data.apartMs)
            tap(kiosk, x, y, data.touch)
        }
        compare(kiosk.kiosk.state, "gallery")
        tryVerify(() => !kiosk.kiosk.settling, 5000)
        compare(kiosk.kiosk.state, "gallery")
        compare(kiosk.kiosk.selectedPhoto.photoId, undefined)

        tryVerify(() => findChild(kiosk, "galleryTile") !== null, 5000)
        const tile = findChild(kiosk, "galleryTile")
        const at = tile.mapToItem(kiosk, 0, 0)
        verify(x > at.x && x < at.x + tile.width && y > at.y && y < at.y + tile.height, "the taps were on the first tile")
        tap(kiosk, x, y, data.touch)
        tryCompare(kiosk.kiosk, "state", "preview")
        compare(kiosk.kiosk.selectedPhoto.photoId, tile.photoId)
    }

    // "Incorrect PIN", and the lock's count down, take the room kept for them: the keys do
    // not move.
    function test_theKeysStayWhereTheyWereAfterAWrongPin() {
        const app = startApp(1, true)
        const kiosk = launch(app)
        mousePress(kiosk, kiosk.width - 20, 20)
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        mouseRelease(kiosk, kiosk.width - 20, 20)
        const pad = findChild(app, "kioskPinDialog")
        tryVerify(() => pad.opened, 5000)
        const keys = findChild(pad, "keypad")
        const where = () => ["1", "5", "0", "DEL"].map(k => {
            const p = findChild(keys, "key_" + k).mapToItem(null, 0, 0)
            return p.x + "," + p.y
        }).join(" ")
        const before = where()
        for (const digit of ["1", "2", "3", "4"])
            click(keys, "key_" + digit)
        tryVerify(() => shown(pad, "pinError"), 5000)
        compare(where(), before)
        // Four more wrong PINs lock the pad: its count down takes the same room.
        for (let attempt = 0; attempt < 4; ++attempt) {
            for (const digit of ["1", "2", "3", "4"])
                click(keys, "key_" + digit)
        }
        tryVerify(() => shown(pad, "pinLocked"), 5000)
        compare(where(), before)
    }

    function test_aSecondLaunchGivesOneKiosk() {
        const app = startApp(2, true)
        const depth = app.pages.depth
        const before = shellFixture.windowCalls().length
        // Full screen takes its time, as on a slow desktop: the operator presses again.
        shellFixture.holdWindowSwitches(true)
        click(pageOf(app), "launchButton")
        click(pageOf(app), "launchButton")
        shellFixture.holdWindowSwitches(false)
        tryVerify(() => app.pages.currentItem && app.pages.currentItem.objectName === "KioskScreen", 5000)
        tryVerify(() => !app.pages.busy, 5000)
        wait(200)
        compare(app.pages.depth, depth + 1)
        compare(shellFixture.windowCalls().slice(before), ["fullScreen"])
    }

    function test_theWindowAndTheKeysLeaveTheKioskShown() {
        const app = startApp(3, false)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 3, 5000)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        tryCompare(kiosk.kiosk, "state", "gallery")
        tryVerify(() => !kiosk.kiosk.waking, 5000)

        // The desktop's close (Alt+F4 asks the same of the window) is refused.
        verify(!testCase.Window.window.close())
        verify(testCase.Window.window.visible)
        const keys = [[Qt.Key_Escape, Qt.NoModifier], [Qt.Key_Space, Qt.NoModifier], [Qt.Key_Return, Qt.NoModifier],
                      [Qt.Key_Enter, Qt.NoModifier], [Qt.Key_Back, Qt.NoModifier], [Qt.Key_F11, Qt.NoModifier],
                      [Qt.Key_Tab, Qt.NoModifier], [Qt.Key_Left, Qt.AltModifier], [Qt.Key_F4, Qt.AltModifier]]
        for (const [key, modifiers] of keys)
            keyClick(key, modifiers)
        wait(100)
        compare(app.pages.currentItem, kiosk)
        verify(scope.kioskActive)
        verify(testCase.Window.window.visible)
        verify(findChild(app, "kioskPinDialog") === null)
    }

    function test_theCornerDuringAHoldGivesOneKeypad() {
        // A hold longer than a long press, as the real 3 s one is.
        kioskFixture.setHoldMs(2000)
        const app = startApp(3, true)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 3, 5000)
        waitForRendering(kiosk)
        // Two fingers hold anywhere, and a third presses and stays in the exit corner.
        const touch = touchEvent(kiosk)
        touch.press(0, kiosk, 400, 400).press(1, kiosk, 600, 450).commit()
        touch.stationary(0).stationary(1).press(2, kiosk, kiosk.width - 20, 20).commit()
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        // Past the end of the hold that was under way.
        wait(2500)
        compare(kioskFixture.openDialogs(scope), 1)
        touch.release(0, kiosk, 400, 400).release(1, kiosk, 600, 450).release(2, kiosk, kiosk.width - 20, 20).commit()
        click(findChild(app, "kioskPinDialog"), "cancelButton")
        tryVerify(() => findChild(app, "kioskPinDialog") === null, 5000)
        compare(kioskFixture.openDialogs(scope), 0)
        compare(app.pages.currentItem, kiosk)
    }

    function test_fiveWrongPinsLockTheKeypad() {
        const app = startApp(1, true)
        const kiosk = launch(app)
        mousePress(kiosk, kiosk.width - 20, 20)
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        mouseRelease(kiosk, kiosk.width - 20, 20)
        const pad = findChild(app, "kioskPinDialog")
        const keys = findChild(pad, "keypad")
        for (let attempt = 0; attempt < 5; ++attempt) {
            for (const digit of ["1", "2", "3", "4"])
                click(keys, "key_" + digit)
        }
        tryVerify(() => shown(pad, "pinLocked"), 5000)
        verify(/^Too many tries\. Try again in \d+ s$/.test(findChild(pad, "pinLocked").text),
               findChild(pad, "pinLocked").text)
        verify(!shown(pad, "pinError"))
        // The keys take nothing, not even the right PIN.
        for (const digit of ["8", "0", "6", "2"]) {
            const key = findChild(keys, "key_" + digit)
            verify(!key.enabled)
            mouseClick(key)
        }
        wait(100)
        compare(app.pages.currentItem, kiosk)
        // Closed and opened again, the keypad is still locked.
        click(pad, "cancelButton")
        tryVerify(() => findChild(app, "kioskPinDialog") === null, 5000)
        mousePress(kiosk, kiosk.width - 20, 20)
        tryVerify(() => shown(app, "kioskPinDialog"), 5000)
        mouseRelease(kiosk, kiosk.width - 20, 20)
        verify(shown(findChild(app, "kioskPinDialog"), "pinLocked"))
    }

    function test_aMissingPhotoShowsBrokenAndCannotPrint() {
        const app = startApp(3, false)
        // The newest photo's file is gone: it is the first tile.
        verify(kioskFixture.removePhotoFile(scope, "KIOSK-2").length > 0)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 3, 5000)
        ignoreWarning(/Cannot read photo .*KIOSK-2\.jpg/)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        tryCompare(kiosk.kiosk, "state", "gallery")
        tryVerify(() => findChild(kiosk, "galleryTile") !== null, 5000)
        const tile = findChild(kiosk, "galleryTile")
        compare(tile.photoId, "KIOSK-2")
        tryVerify(() => shown(tile, "tileBroken"), 5000)
        settled(kiosk)

        ignoreWarning(/Cannot read photo .*KIOSK-2\.jpg/)
        waitForRendering(tile)
        mouseClick(tile)
        tryCompare(kiosk.kiosk, "state", "preview")
        const preview = findChild(kiosk, "KioskPhotoPreview")
        tryVerify(() => shown(preview, "previewBroken"), 5000)
        settled(kiosk)
        const print = findChild(preview, "printButton")
        verify(!print.enabled)
        mouseClick(print)
        wait(200)
        verify(findChild(app, "kioskCopiesDialog") === null)
        verify(!kiosk.kiosk.printing)
    }

    function test_anIdleVideoThatCannotPlayShowsTheLogo() {
        const app = startApp(0, true)
        kioskFixture.setIdleVideo(scope, kioskFixture.junkVideo())
        const kiosk = launch(app)
        const surface = findChild(kiosk, "idleVideoSurface")
        tryVerify(() => surface.failed, 20000)
        tryVerify(() => shown(kiosk, "idleLogo"), 5000)
        verify(!surface.visible)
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
        settled(kiosk)
        waitForRendering(tile)
        mouseClick(tile)
        tryCompare(kiosk.kiosk, "state", "preview")
        click(kiosk, "printButton")
        tryVerify(() => shown(app, "kioskCopiesDialog"), 5000)
        const prompt = findChild(app, "kioskCopiesDialog")
        tryVerify(() => prompt.takesPresses, 5000)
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

    // PRINT waits for its photo: off while the photo is not decoded yet, on once it is.
    function test_printWaitsForItsPhoto() {
        const app = startApp(1, false)
        launch(app) // the kiosk's thumbnails are in place
        const preview = createTemporaryObject(previewComponent, testCase, {
            photo: { photoId: "KIOSK-0", path: scope.directory + "/KIOSK/KIOSK-0.jpg" },
            width: 1280, height: 720
        })
        const picture = findChild(preview, "previewImage")
        const print = findChild(preview, "printButton")
        printRequests.target = preview
        printRequests.clear()
        // Nothing has decoded yet: that happens off the UI thread, after this turn.
        verify(picture.status !== Image.Ready)
        verify(!print.enabled)
        tryCompare(picture, "status", Image.Ready, 10000)
        verify(print.enabled)
        waitForRendering(print)
        mouseClick(print)
        compare(printRequests.count, 1)
    }

    // A quick second tap on PRINT lands outside the prompt it just opened: for its first
    // moments the prompt takes no press, inside or outside, and stays as it opened.
    function test_aSecondTapOnPrintKeepsTheCopiesPrompt() {
        kioskFixture.setCopiesSettleMs(60000) // it settles for the whole test
        const app = startApp(1, false)
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 1, 5000)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        click(kiosk, "galleryTile")
        tryCompare(kiosk.kiosk, "state", "preview")
        const print = findChild(kiosk, "printButton")
        tryVerify(() => print.enabled, 10000, "the photo decoded")
        waitForRendering(print)
        mouseDoubleClickSequence(print)
        tryVerify(() => shown(app, "kioskCopiesDialog"), 5000)
        const prompt = findChild(app, "kioskCopiesDialog")
        verify(!prompt.takesPresses)
        tryVerify(() => prompt.opened, 5000, "the prompt is open")
        waitForRendering(prompt.contentItem)
        mouseClick(findChild(prompt, "plusButton"))
        mouseClick(findChild(prompt, "cancelButton"))
        mouseClick(kiosk, 40, kiosk.height - 40)
        verify(prompt.opened)
        compare(findChild(prompt, "copiesCount").text, "1")
        compare(kioskFixture.openDialogs(scope), 1)
        verify(kiosk.kiosk.printing)
    }

    // A stored timeout or interval longer than a timer holds reads as its default (and no
    // timer is started with a wrapped-around interval).
    function test_aTimeoutNoTimerCanTakeReadsAsItsDefault() {
        shellFixture.putStored("settings", "kioskInactivityTimeout", 3000000)
        shellFixture.putStored("settings", "kioskSlideshowInterval", 2147484)
        const app = startApp(2, true)
        const page = pageOf(app)
        compare(findChild(page, "timeoutBox").currentText, "30s")
        compare(findChild(page, "intervalBox").currentText, "5s")
        const kiosk = launch(app)
        tryVerify(() => kiosk.kiosk.photos.count === 2, 5000)
        mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
        tryCompare(kiosk.kiosk, "state", "slideshow")
        compare(kiosk.kiosk.slideshowInterval, 5)
    }
}
