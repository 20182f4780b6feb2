import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The settings page in the operator window over a real app scope (shellFixture,
// pagesFixture): its cards as rendered and the dialogs its buttons open. The debug switch
// behind the version text is tapped at the station's own window size in
// tst_station_window.
TestCase {
    id: testCase
    name: "SettingsPage"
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
        shellFixture.stopCloud()
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    function openSettings(prepare) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        verify(app)
        scope.navigationController.navigateToDestination("settings")
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "SettingsDestination", 5000)
        waitForRendering(pageOf(app))
        return app
    }

    function click(root, objectName) {
        tryVerify(() => findChild(root, objectName) !== null && findChild(root, objectName).visible, 5000,
                  objectName + " is there")
        // Laid out and drawn before it is clicked.
        waitForRendering(root)
        const item = findChild(root, objectName)
        mouseClick(item)
        return item
    }

    function dialogNamed(app, objectName, title) {
        tryVerify(() => {
            const d = findChild(app, objectName)
            return d !== null && d.opened && (title === undefined || d.title === title)
        }, 5000, objectName + " " + (title || "") + " opens")
        return findChild(app, objectName)
    }

    function test_theCardsShowTheSettingsAndFollowThem() {
        const app = openSettings(() => pagesFixture.setQuickStartSeen(scope, true))
        const page = pageOf(app)
        compare(findChild(page, "autoDeleteChoice").currentText, "1 Week")
        compare(findChild(page, "qrRows").visible, false)
        verify(findChild(page, "versionText").text.match(/^\d+\.\d+\.\d+ \(Build \d+\)$/))
        verify(findChild(page, "clockText").text.startsWith("UTC  "))
        compare(findChild(page, "clockText").font.family, AppFonts.tabularFigures)
        // The guide has been seen: its place is empty and the link brings it back.
        compare(findChild(page, "quickStartGuideSlot").visible, false)
        verify(findChild(page, "guideLink").visible)
        // Without a remote version, no update.
        compare(findChild(page, "updateButton").visible, false)
        compare(findChild(page, "networkDiagnosticsButton").visible, false)
        for (const name of ["openPhotosDirectoryButton", "firewallHelpButton", "resetAccountButton", "resetVellowayButton"])
            verify(findChild(page, name).visible, name)

        // QR on: its three rows show, with the default choices.
        click(page, "qrSwitch")
        tryCompare(findChild(page, "qrRows"), "visible", true)
        compare(findChild(page, "qrLinkChoice").currentText, "Photo URL")
        compare(findChild(page, "qrModeChoice").currentText, "All prints")
        const texts = []
        const rows = findChild(page, "qrRows")
        const walk = item => {
            if (item.objectName === "rowLine")
                texts.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(rows)
        compare(texts, ["The individual photo share URL", "Add to all prints, including autoprint and kiosk",
                        "Bottom-right corner preset on every size"])
        // "Customize" reaches the placement editor's entry; closing it changes nothing.
        click(page, "customizePlacementButton")
        const placement = dialogNamed(app, "qrPlacementEditorDialog", "QR placement")
        mouseClick(findChild(placement.header, "closeWithoutSaving"))
        tryVerify(() => findChild(app, "qrPlacementEditorDialog") === null, 5000)
        compare(pagesFixture.qrPlacements(scope), 0)
        click(page, "qrSwitch")
        tryCompare(findChild(page, "qrRows"), "visible", false)
    }

    function test_theGuideUntilItIsSkippedThenOnItsCompletedCard() {
        const app = openSettings()
        const page = pageOf(app)
        const slot = findChild(page, "quickStartGuideSlot")
        verify(slot.visible)
        const guide = findChild(slot, "QuickStartGuide")
        compare(findChild(guide, "stepText").text, "Step 1 of 4")
        compare(findChild(page, "guideLink").visible, false)
        click(guide, "nextButton")
        compare(findChild(guide, "stepText").text, "Step 2 of 4")
        // Step 3 sends the operator to where this station lists its printers.
        click(guide, "nextButton")
        compare(findChild(guide, "stepText").text, "Step 3 of 4")
        compare(findChild(guide, "printersWhereBox").text, "Your available printers are listed on the Printers page.")
        click(guide, "skipSetupButton")
        tryCompare(slot, "visible", false)
        // The link brings it back on its completed card; its close hides it again.
        click(page, "guideLink")
        tryCompare(slot, "visible", true)
        verify(findChild(guide, "guideCompleted").visible)
        click(guide, "completedCloseButton")
        tryCompare(slot, "visible", false)
        verify(findChild(page, "guideLink").visible)
    }

    function test_firewallHelpAndTheResetDialogs() {
        const app = openSettings()
        const page = pageOf(app)
        click(page, "firewallHelpButton")
        const help = dialogNamed(app, "firewallHelpDialog")
        mouseClick(findChild(help.footer, "closeButton"))
        tryVerify(() => findChild(app, "firewallHelpDialog") === null, 5000)

        // Reset Account while logged out: "Reset" resets.
        click(page, "resetAccountButton")
        const account = dialogNamed(app, "resetAccountDialog")
        mouseClick(findChild(account.footer, "resetButton"))
        tryCompare(findChild(app, "snackBarText"), "text", "Account reset successfully")
        tryVerify(() => findChild(app, "resetAccountDialog") === null, 5000)

        // "Clear Application Data?" closes with "No" and nothing is deleted.
        click(page, "resetVellowayButton")
        const clear = dialogNamed(app, "clearAppDataDialog")
        verify(findChild(clear.footer, "yesButton"))
        mouseClick(findChild(clear.footer, "noButton"))
        tryVerify(() => findChild(app, "clearAppDataDialog") === null, 5000)
        verify(scope.ready)
    }

    // Logged in, "Yes" first logs out. A refused logout says so above the dialog, which stays;
    // "No" pressed while a logout runs calls the reset off: logged out, nothing deleted.
    function test_resetVellowayWhileItLogsOut() {
        shellFixture.startCloud()
        const app = openSettings(() => {
            collectionsFixture.login(scope)
            tryCompare(collectionsFixture, "lastAnswer", true, 10000)
        })
        const page = pageOf(app)
        click(page, "resetVellowayButton")
        const clear = dialogNamed(app, "clearAppDataDialog")

        shellFixture.dropCloudRoute("/api/v5/devices/logout")
        mouseClick(findChild(clear.footer, "yesButton"))
        tryVerify(() => findChild(app, "snackBarText") !== null
                  && findChild(app, "snackBarText").text.startsWith("Reset failed: "), 10000, "the failure is shown")
        verify(clear.opened)
        verify(scope.quillonApiController.isAuthenticated)

        // Not working before "Yes"; after a refused logout, no longer.
        const yes = findChild(clear.footer, "yesButton")
        const working = findChild(clear.footer, "resetWorking")
        verify(!working.visible)
        verify(yes.enabled)

        // Qt may have sent the dropped logout again by itself: the count goes on from there.
        const tried = shellFixture.cloudRequests("/api/v5/devices/logout")
        shellFixture.holdCloudRoute("/api/v5/devices/logout")
        mouseClick(yes)
        tryVerify(() => shellFixture.cloudRequests("/api/v5/devices/logout") > tried, 10000, "the second logout runs")
        // While it logs out the dialog shows that it works, and "No" still answers.
        verify(working.visible)
        verify(working.running)
        verify(!yes.enabled)
        mouseClick(findChild(clear.footer, "noButton"))
        tryVerify(() => findChild(app, "clearAppDataDialog") === null, 5000)
        shellFixture.releaseCloud()
        tryCompare(scope.quillonApiController, "isAuthenticated", false, 10000)
        compare(shellFixture.windowCloses(), 0)
        verify(shellFixture.dataFolderExists(scope))
        // The stores are still open: the station goes on.
        shellFixture.putRecord(scope, "probe", "k", 1)
        compare(shellFixture.record(scope, "probe", "k"), 1)
    }
}
