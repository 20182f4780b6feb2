import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The dialogs around events in the operator window over a real app scope: collection
// detail and send, Add Event against the fake cloud, Add External Event, Sync Options and
// Auto-Print Types (shellFixture, collectionsFixture).
TestCase {
    id: testCase
    name: "EventDialogs"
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
        shellFixture.stopCloud()
    }

    function startApp(cloud, fill) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        if (cloud)
            shellFixture.startCloud()
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (cloud) {
            collectionsFixture.login(scope)
            tryCompare(collectionsFixture, "lastAnswer", true, 10000)
        }
        if (fill)
            fill()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 800 })
        verify(app)
        return app
    }

    function dialog(app, name) {
        tryVerify(() => findChild(app, name) && findChild(app, name).opened, 5000, name + " opens")
        const found = findChild(app, name)
        waitForRendering(found.contentItem)
        return found
    }

    function all(root, name) {
        const found = []
        const walk = item => {
            if (!item)
                return
            if (item.objectName === name && item.visible)
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return found
    }

    // ---- Collection detail and send ----

    function test_theDetailDialogsPhotoArea_data() {
        return [
            { tag: "on disk", members: 2, files: true, area: "grid", meta: ["2 photos"] },
            { tag: "files gone", members: 2, files: false, area: "empty", meta: ["0 of 2 photos available locally"],
              title: "No locally-cached photos for this collection",
              text: "2 photos in the cloud \u2014 sync them via the Photos tab" },
            { tag: "none stored", members: 0, files: true, area: "empty", meta: ["0 photos"],
              title: "No photos in this collection", text: "" }
        ]
    }

    function test_theDetailDialogsPhotoArea(data) {
        const app = startApp(false, () => collectionsFixture.addMembers(scope, "GALA", "c1", data.members, data.files))
        collectionsFixture.openDetail(scope, { eventcode: "GALA", name: "Gala" },
                                      { id: "c1", eventcode: "GALA", name: "Ann & Bo", contactEmail: "ann@example.com" })
        const detail = dialog(app, "collectionDetailDialog")
        tryCompare(detail.backend, "loading", false, 5000)
        compare(findChild(detail.contentItem, "collectionTitle").text, "Ann & Bo")
        compare(findChild(detail.contentItem, "collectionId").text, "c1")
        compare(detail.backend.photoArea, data.area)
        compare(all(detail.contentItem, "metaText").map(l => l.text), data.meta)
        if (data.area === "grid") {
            tryVerify(() => all(detail.contentItem, "_PhotoCard").length === data.members, 5000)
            compare(findChild(detail.contentItem, "printAllButton").enabled, true)
        } else {
            compare(findChild(detail.contentItem, "photoAreaTitle").text, data.title)
            compare(findChild(detail.contentItem, "photoAreaText").text, data.text)
            compare(findChild(detail.contentItem, "printAllButton").enabled, false)
        }
        mouseClick(findChild(detail.contentItem, "closeButton"))
        tryVerify(() => findChild(app, "collectionDetailDialog") === null, 5000)
    }

    function test_theSendDialogStartsFromTheCollectionsContacts() {
        const app = startApp(false)
        collectionsFixture.openShare(scope, { eventcode: "GALA" }, { id: "c1", eventcode: "GALA", contactPhone: "+15551234567" })
        const share = dialog(app, "collectionShareDialog")
        compare(share.title, "Send Collection")
        compare(findChild(share.contentItem, "emailsField").text, "")
        compare(findChild(share.contentItem, "phonesField").text, "+15551234567")
        findChild(share.contentItem, "phonesField").text = "  "
        mouseClick(findChild(share.footer, "sendButton"))
        // Nothing to send to: the dialog stays.
        tryCompare(scope.notices.snackBar, "message", "Enter at least one email or phone number", 3000)
        verify(findChild(app, "collectionShareDialog").opened)
        mouseClick(findChild(share.footer, "cancelButton"))
        tryVerify(() => findChild(app, "collectionShareDialog") === null, 5000)
    }

    // ---- Add Event ----

    function test_addEventListsSearchesAndAnswersACode() {
        const app = startApp(true, () => {
            shellFixture.addCloudEvent("GALA", "Spring Gala")
            shellFixture.addCloudEvent("FAIR", "County Fair")
            shellFixture.addCloudEvent("OLD", "Last Summer", "2020-08-01T20:00:00Z")
        })
        collectionsFixture.askSearch(scope)
        const search = dialog(app, "searchEventsDialog")
        tryVerify(() => all(search.contentItem, "_EventListItem").length === 2, 5000)
        compare(findChild(search.contentItem, "typeTabs").visible, true)
        mouseClick(findChild(search.contentItem, "pastTab"))
        tryVerify(() => all(search.contentItem, "_EventListItem").length === 1, 5000)
        compare(findChild(all(search.contentItem, "_EventListItem")[0], "eventCode").text, "OLD")

        // A search hides the tabs.
        mouseClick(findChild(search.contentItem, "searchField"))
        for (const key of ["f", "a", "i", "r"])
            keyClick(key)
        tryCompare(findChild(search.contentItem, "searchLine"), "visible", true, 3000)
        compare(findChild(search.contentItem, "searchLine").text, "Search results for \"fair\"")
        compare(findChild(search.contentItem, "typeTabs").visible, false)
        tryVerify(() => all(search.contentItem, "_EventListItem").length === 1
                  && findChild(all(search.contentItem, "_EventListItem")[0], "eventCode").text === "FAIR", 5000)
        mouseClick(all(search.contentItem, "_EventListItem")[0])
        tryCompare(collectionsFixture, "lastAnswer", "FAIR", 5000)
    }

    function test_addEventShowsItsErrorsAndItsEmptyTexts() {
        const app = startApp(true, () => shellFixture.failCloudRoute("/api/events", 401))
        collectionsFixture.askSearch(scope)
        const search = dialog(app, "searchEventsDialog")
        tryCompare(findChild(search.contentItem, "errorPanel"), "visible", true, 5000)
        compare(findChild(search.contentItem, "errorMessage").text, "Your session has expired. Please log in again.")
        mouseClick(findChild(search.contentItem, "retryButton"))
        tryCompare(findChild(search.contentItem, "emptyTitle"), "visible", true, 5000)
        compare(findChild(search.contentItem, "emptyTitle").text, "No current events found")
        compare(findChild(search.contentItem, "emptySubtitle").text, "Try searching or check past events")
        mouseClick(findChild(search.contentItem, "closeButton"))
        tryVerify(() => collectionsFixture.lastAnswer !== "pending", 5000)
        compare(collectionsFixture.lastAnswer, undefined)
    }

    // ---- Cloud sync of one event too many ----

    function test_aTwentySixthSyncedEventIsRefusedOnScreen() {
        const app = startApp(true, () => {
            shellFixture.addCloudEvent("FAIR", "County Fair")
            eventsFixture.addPhotos(scope, "GALA", 1)
            for (let i = 0; i < 25; ++i)
                verify(eventsFixture.watch(scope, "W" + (i < 10 ? "0" : "") + i))
        })
        const tooMany = "At most 25 events can sync with the cloud at once: turn off another event's sync first"
        scope.navigationController.navigateToDestination("events")
        const body = () => findChild(app, "destinationBody")
        tryVerify(() => body() && body().item && body().item.objectName === "EventsDestination", 5000)
        const events = body().item
        tryVerify(() => all(events, "_EventCard").some(c => c.event.eventcode === "GALA"), 5000, "a card for GALA")

        // The card's cloud button: told at once, no sync options asked.
        const card = all(events, "_EventCard").find(c => c.event.eventcode === "GALA")
        const cloud = findChild(card, "cloudButton")
        tryCompare(cloud, "enabled", true, 5000)
        mouseClick(cloud)
        tryVerify(() => scope.notices.snackBar.message === tooMany, 3000, "told on screen")
        compare(findChild(app, "syncOptionsDialog"), null)
        verify(!pressedFixture.isWatching(scope, "GALA"))
        scope.notices.clearSnackBars()

        // Add Event: the chosen event is not added either.
        const add = findChild(events, "addEventButton")
        waitForRendering(add)
        mouseClick(add)
        const search = dialog(app, "searchEventsDialog")
        tryVerify(() => all(search.contentItem, "_EventListItem").length === 1, 5000)
        waitForRendering(all(search.contentItem, "_EventListItem")[0])
        mouseClick(all(search.contentItem, "_EventListItem")[0])
        tryVerify(() => findChild(app, "searchEventsDialog") === null || !findChild(app, "searchEventsDialog").opened, 5000)
        tryVerify(() => scope.notices.snackBar.message === tooMany, 3000, "told on screen")
        compare(findChild(app, "syncOptionsDialog"), null)
        verify(!pressedFixture.isWatching(scope, "FAIR"))
        compare(eventsFixture.watchedCount(scope), 25)
    }

    // ---- Add External Event ----

    function test_theExternalEventForms() {
        const app = startApp(false)
        collectionsFixture.askExternalEvent(scope)
        const external = dialog(app, "externalEventDialog")
        compare(findChild(external.contentItem, "pairCodeForm").visible, true)
        compare(findChild(external.contentItem, "manualForm").visible, false)
        mouseClick(findChild(external.contentItem, "connectButton"))
        tryCompare(findChild(external.contentItem, "pairErrorText"), "text", "Enter the pairing code from the badge dashboard")
        // Six characters are kept once outer blanks are gone: " abc12x " keeps the whole code.
        const code = findChild(external.contentItem, "codeField")
        code.forceActiveFocus()
        for (const c of " abc12x 7")
            keyClick(c)
        compare(code.text, "abc12x")

        mouseClick(findChild(external.contentItem, "manualButton"))
        tryCompare(findChild(external.contentItem, "manualForm"), "visible", true)
        compare(findChild(external.contentItem, "manualErrorText").visible, false)
        verify(findChild(external.contentItem, "urlField").placeholderText.endsWith("/api/print/events/.../queue?apiKey=..."))
        const key = findChild(external.contentItem, "keyField")
        compare(key.echoMode, TextInput.Password)
        mouseClick(findChild(external.contentItem, "keyVisibilityButton"))
        compare(key.echoMode, TextInput.Normal)
        findChild(external.contentItem, "nameField").text = "Gala"
        findChild(external.contentItem, "urlField").text = "http://badges.example/q"
        mouseClick(findChild(external.contentItem, "createButton"))
        tryCompare(findChild(external.contentItem, "manualErrorText"), "text", "URL must use HTTPS")

        // Back to the code: the error goes, the typed texts stay.
        mouseClick(findChild(external.contentItem, "pairCodeButton"))
        compare(findChild(external.contentItem, "pairErrorText").visible, false)
        mouseClick(findChild(external.contentItem, "manualButton"))
        compare(findChild(external.contentItem, "nameField").text, "Gala")
        compare(findChild(external.contentItem, "manualErrorText").visible, false)

        // A blank inside the address is refused too, also with a key typed.
        findChild(external.contentItem, "urlField").text = "https://badges example.com/q"
        findChild(external.contentItem, "keyField").text = "K"
        mouseClick(findChild(external.contentItem, "createButton"))
        tryCompare(findChild(external.contentItem, "manualErrorText"), "text", "URL must use HTTPS")
        verify(findChild(app, "externalEventDialog").opened)
        mouseClick(findChild(external.contentItem, "closeButton"))
        tryCompare(collectionsFixture, "lastAnswer", false, 5000)
    }

    // ---- Sync Options ----

    function test_syncOptionsClosesOnlyThroughItsButtons() {
        const app = startApp(false)
        collectionsFixture.askSyncOptions(scope)
        let sync = dialog(app, "syncOptionsDialog")
        compare(sync.title, "Sync Options")
        compare(findChild(sync.contentItem, "choice_oneHour").checked, true)
        // A click outside does nothing.
        mouseClick(app, 10, 10)
        verify(findChild(app, "syncOptionsDialog").opened)
        const before = collectionsFixture.nowMs()
        mouseClick(findChild(sync.footer, "startSyncButton"))
        tryVerify(() => collectionsFixture.lastAnswer !== "pending", 5000)
        const after = collectionsFixture.nowMs()
        verify(collectionsFixture.lastAnswer >= before - 3600000 && collectionsFixture.lastAnswer <= after - 3600000,
               "an hour before the press")
        tryVerify(() => findChild(app, "syncOptionsDialog") === null, 5000)

        collectionsFixture.askSyncOptions(scope)
        sync = dialog(app, "syncOptionsDialog")
        mouseClick(findChild(sync.contentItem, "choice_all"))
        mouseClick(findChild(sync.footer, "startSyncButton"))
        tryCompare(collectionsFixture, "lastAnswer", "all", 5000)
        tryVerify(() => findChild(app, "syncOptionsDialog") === null, 5000)

        collectionsFixture.askSyncOptions(scope)
        sync = dialog(app, "syncOptionsDialog")
        mouseClick(findChild(sync.footer, "cancelButton"))
        tryCompare(collectionsFixture, "lastAnswer", "cancel", 5000)
    }

    // ---- Auto-Print Types ----

    function test_autoPrintTypesWarnsWithoutTypesAndSaves() {
        const app = startApp(false)
        collectionsFixture.openAutoprint(scope, "GALA")
        const types = dialog(app, "cloudAutoprintDialog")
        tryCompare(types.backend, "loading", false, 5000)
        for (const type of ["photo", "ai-photo", "layout"])
            compare(findChild(types.contentItem, "typeCheck_" + type).checked, true)
        compare(findChild(types.contentItem, "explanation").text, "Only print photos with copy metadata")
        compare(findChild(types.contentItem, "decreaseButton").enabled, false)
        compare(findChild(types.contentItem, "noTypesWarning").visible, false)
        // Where the dialog and its first box stand before the warning shows.
        const top = types.background.mapToItem(null, 0, 0).y
        const firstBox = findChild(types.contentItem, "typeCheck_photo").mapToItem(null, 0, 0)
        for (const type of ["photo", "ai-photo", "layout"])
            mouseClick(findChild(types.contentItem, "typeCheck_" + type))
        tryCompare(findChild(types.contentItem, "noTypesWarning"), "visible", true)
        // The warning had its room: nothing moved.
        compare(types.background.mapToItem(null, 0, 0).y, top)
        compare(findChild(types.contentItem, "typeCheck_photo").mapToItem(null, 0, 0), firstBox)
        mouseClick(findChild(types.contentItem, "increaseButton"))
        compare(findChild(types.contentItem, "copiesText").text, "1")
        compare(findChild(types.contentItem, "explanation").text, "Print every photo (+1 to metadata copies)")
        mouseClick(findChild(types.footer, "saveButton"))
        tryVerify(() => findChild(app, "cloudAutoprintDialog") === null, 5000)

        // Opened again, it shows what was stored.
        collectionsFixture.openAutoprint(scope, "GALA")
        const again = dialog(app, "cloudAutoprintDialog")
        tryCompare(again.backend, "loading", false, 5000)
        compare(findChild(again.contentItem, "noTypesWarning").visible, true)
        compare(findChild(again.contentItem, "copiesText").text, "1")
    }
}
