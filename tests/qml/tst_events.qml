import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The events list and an event's photos in the operator window, over a real app scope
// with stored events and photos (shellFixture, eventsFixture).
TestCase {
    id: testCase
    name: "EventScreens"
    width: 1280
    height: 800
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }

    function startApp(fill) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (fill)
            fill()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 800 })
        verify(app)
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === "EventsDestination", 5000)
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

    // Visible items under `root` with this objectName.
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

    function click(root, objectName) {
        tryVerify(() => findChild(root, objectName) !== null && findChild(root, objectName).visible, 5000,
                  objectName + " is there")
        waitForRendering(root)
        const item = findChild(root, objectName)
        mouseClick(item)
        return item
    }

    function openEventPhotos(app, code) {
        const card = all(pageOf(app), "_EventCard").find(c => c.event.eventcode === code)
        verify(card, "a card for " + code)
        mouseClick(findChild(card, "viewButton"))
        tryVerify(() => pageOf(app) && pageOf(app).objectName === "EventPhotosDestination", 5000)
        const page = pageOf(app)
        tryVerify(() => page.backend.loaded, 5000)
        return page
    }

    function test_loggedOutCardsPageAndTheirBadges() {
        const app = startApp(() => {
            for (let i = 0; i < 12; ++i)
                eventsFixture.addPhotos(scope, "EV" + (i < 10 ? "0" : "") + i, 1 + i % 2)
        })
        const page = pageOf(app)
        tryVerify(() => all(page, "_EventCard").length === 10, 5000)
        // Logged out: no "Add Event", every badge idle, every cloud button disabled.
        compare(findChild(page, "addEventButton").visible, false)
        for (const card of all(page, "_EventCard")) {
            compare(findChild(card, "_StatusBadge").active, false)
            const cloud = findChild(card, "cloudButton")
            compare(cloud.enabled, false)
            compare(cloud.tip, "Login to use Cloud Sync")
        }
        // The second page holds the other two (the bar is below the fold: its choice is made
        // as its buttons make it).
        findChild(page, "eventsPagination").change(1, 10)
        tryVerify(() => all(page, "_EventCard").length === 2, 5000)
        compare(findChild(page, "emptyState").visible, false)
    }

    function test_anEmptyListLeadsToThePrintersPage() {
        const app = startApp()
        const page = pageOf(app)
        tryVerify(() => findChild(page, "emptyState") && findChild(page, "emptyState").visible, 5000)
        verify(findChild(page, "eventsPagination").visible)
        click(page, "printersLink")
        tryVerify(() => pageOf(app).objectName === "PrintersDestination", 5000)
    }

    function test_deleteAsksAndTheCardGoes() {
        const app = startApp(() => {
            eventsFixture.addPhotos(scope, "KEEP", 1)
            eventsFixture.addPhotos(scope, "GONE", 1)
        })
        const page = pageOf(app)
        tryVerify(() => all(page, "_EventCard").length === 2, 5000)
        const card = all(page, "_EventCard").find(c => c.event.eventcode === "GONE")
        mouseClick(findChild(card, "deleteButton"))
        tryVerify(() => findChild(app, "confirmDeleteDialog") && findChild(app, "confirmDeleteDialog").opened, 5000)
        mouseClick(findChild(findChild(app, "confirmDeleteDialog").footer, "deleteButton"))
        tryVerify(() => all(page, "_EventCard").length === 1, 5000)
        compare(all(page, "_EventCard")[0].event.eventcode, "KEEP")
    }

    function test_photoGridSelectsAcrossPagesAndFollowsDebugMode() {
        const app = startApp(() => eventsFixture.addPhotos(scope, "GALA", 12))
        tryVerify(() => all(pageOf(app), "_EventCard").length === 1, 5000)
        const page = openEventPhotos(app, "GALA")
        compare(findChild(page, "photosCount").text, "12")
        compare(findChild(page, "eventCode").text, "GALA")
        tryVerify(() => findChild(page, "photoTile_GALA-11") !== null, 5000)
        // Debug mode off: no search field, no info or match buttons.
        compare(findChild(page, "searchField").visible, false)
        compare(findChild(findChild(page, "photoTile_GALA-11"), "tileInfo").visible, false)
        compare(findChild(page, "refreshButton").visible, false)
        compare(findChild(page, "printSelectionButton").enabled, false)

        mouseClick(findChild(findChild(page, "photoTile_GALA-11"), "tileArea"))
        tryCompare(findChild(page, "selectedText"), "text", "Selected (1)")
        tryVerify(() => findChild(findChild(page, "photoTile_GALA-10"), "tileCheck").visible)
        findChild(page, "photosPagination").change(1, 10)
        tryVerify(() => findChild(page, "photoTile_GALA-1") !== null, 5000)
        click(page, "selectPageButton")
        tryCompare(findChild(page, "selectedText"), "text", "Selected (2)")
        verify(findChild(page, "printSelectionButton").enabled)
        click(page, "deselectAllButton")
        tryCompare(findChild(page, "selectedText"), "text", "Selected (0)")

        eventsFixture.setDebugMode(scope, true)
        tryCompare(findChild(page, "searchField"), "visible", true)
        verify(findChild(findChild(page, "photoTile_GALA-1"), "tileInfo").visible)
        verify(findChild(findChild(page, "photoTile_GALA-1"), "tileDebug").visible)
        eventsFixture.setDebugMode(scope, false)
    }

    // The grid's tiles in order, each with the photo it shows.
    function tilesOf(page) {
        const grid = findChild(page, "photoGrid")
        const tiles = []
        for (let i = 0; i < grid.children.length; ++i)
            if (grid.children[i].objectName.startsWith("photoTile_"))
                tiles.push(grid.children[i])
        return tiles
    }

    // A tile shows its own photo, whichever page the tile showed before.
    function verifyShowsItsPhoto(tile) {
        const thumbnail = findChild(tile, "thumbnail")
        verify(String(thumbnail.source).endsWith(tile.fileId + ".jpg"), thumbnail.source + " for " + tile.fileId)
        tryCompare(thumbnail, "status", Image.Ready, 5000)
    }

    function test_pagingShowsEachPhotoInItsTileWithItsOwnSelection() {
        const app = startApp(() => eventsFixture.addPhotos(scope, "GALA", 13))
        tryVerify(() => all(pageOf(app), "_EventCard").length === 1, 5000)
        const page = openEventPhotos(app, "GALA")
        tryVerify(() => tilesOf(page).length === 10, 5000)
        page.backend.toggle("GALA-12")
        tryCompare(findChild(page, "selectedText"), "text", "Selected (1)")

        // Page 2: three tiles, the newest first, none of them marked.
        findChild(page, "photosPagination").change(1, 10)
        tryVerify(() => tilesOf(page).length === 3, 5000)
        const second = tilesOf(page)
        compare(second.map(t => t.fileId), ["GALA-2", "GALA-1", "GALA-0"])
        for (const tile of second) {
            compare(tile.selected, false, tile.fileId)
            verifyShowsItsPhoto(tile)
        }
        // A click acts on the photo the tile shows now.
        waitForRendering(page)
        mouseClick(findChild(second[0], "tileArea"))
        tryCompare(findChild(page, "selectedText"), "text", "Selected (2)")
        verify(second[0].selected)
        verify(!second[1].selected)

        // Back to page 1: its photos, and the one chosen there still marked.
        findChild(page, "photosPagination").change(0, 10)
        tryVerify(() => tilesOf(page).length === 10, 5000)
        const first = tilesOf(page)
        compare(first.map(t => t.fileId), ["GALA-12", "GALA-11", "GALA-10", "GALA-9", "GALA-8", "GALA-7", "GALA-6",
                                           "GALA-5", "GALA-4", "GALA-3"])
        for (const tile of first) {
            compare(tile.selected, tile.fileId === "GALA-12", tile.fileId)
            verifyShowsItsPhoto(tile)
        }
        tryCompare(findChild(first[0], "tileCheck"), "checked", true)
        compare(findChild(first[1], "tileCheck").checked, false)
    }

    function test_thePhotoInfoDialogListsThePhoto() {
        const app = startApp(() => eventsFixture.addPhotos(scope, "GALA", 1))
        tryVerify(() => all(pageOf(app), "_EventCard").length === 1, 5000)
        eventsFixture.setDebugMode(scope, true)
        const page = openEventPhotos(app, "GALA")
        tryVerify(() => findChild(page, "photoTile_GALA-0") !== null, 5000)
        click(findChild(page, "photoTile_GALA-0"), "tileInfo")
        tryVerify(() => findChild(app, "photoInfoDialog") && findChild(app, "photoInfoDialog").opened, 5000)
        const dialog = findChild(app, "photoInfoDialog")
        tryVerify(() => findChild(dialog.contentItem, "infoRow_Dimensions") !== null, 5000)
        compare(findChild(findChild(dialog.contentItem, "infoRow_Dimensions"), "value").text, "40 x 30 px")
        compare(findChild(findChild(dialog.contentItem, "infoRow_File ID"), "value").text, "GALA-0")
        mouseClick(findChild(dialog.footer, "closeButton"))
        tryVerify(() => findChild(app, "photoInfoDialog") === null, 5000)
        eventsFixture.setDebugMode(scope, false)
    }

    function test_theCopiesPrompt_data() {
        return [
            { tag: "one", text: "1", answer: 1 },
            { tag: "twelve", text: "12", answer: 12 },
            { tag: "empty", text: "", answer: null }
        ]
    }

    function test_theCopiesPrompt(data) {
        const app = startApp()
        eventsFixture.askCopies(scope)
        tryVerify(() => findChild(app, "copiesDialog") && findChild(app, "copiesDialog").opened, 5000)
        const dialog = findChild(app, "copiesDialog")
        const field = findChild(dialog.contentItem, "copiesField")
        compare(field.text, "1")
        field.text = data.text
        mouseClick(findChild(dialog.footer, "printButton"))
        tryVerify(() => eventsFixture.lastAnswer !== "pending", 5000)
        compare(eventsFixture.lastAnswer === undefined ? null : eventsFixture.lastAnswer, data.answer)
    }

    function test_thePromptStaysOpen_data() {
        return [
            { tag: "zeros", text: "00", error: "" },
            // More than a print job takes: the prompt says so.
            { tag: "a thousand", text: "1000", error: "At most 999 copies" }
        ]
    }

    function test_thePromptStaysOpen(data) {
        const app = startApp()
        eventsFixture.askCopies(scope)
        tryVerify(() => findChild(app, "copiesDialog") && findChild(app, "copiesDialog").opened, 5000)
        const dialog = findChild(app, "copiesDialog")
        const field = findChild(dialog.contentItem, "copiesField")
        mouseClick(field)
        field.selectAll()
        for (const key of data.text)
            keyClick(key)
        compare(field.text, data.text)
        mouseClick(findChild(dialog.footer, "printButton"))
        wait(100)
        verify(dialog.opened)
        compare(eventsFixture.lastAnswer, "pending")
        const error = findChild(dialog.contentItem, "copiesError")
        compare(error.text, data.error)
        compare(error.visible, data.error !== "")
        // Typing again clears the line.
        mouseClick(field)
        keyClick("5")
        compare(error.visible, false)
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => eventsFixture.lastAnswer !== "pending", 5000)
    }
    function test_theEventsPageBarLaysItsButtonsOutInARow() {
        const app = startApp(() => {
            for (let i = 0; i < 35; ++i)
                eventsFixture.addPhotos(scope, "EV" + (i < 10 ? "0" : "") + i, 1)
        })
        const page = pageOf(app)
        tryVerify(() => all(page, "_EventCard").length === 10, 5000)
        const bar = findChild(page, "eventsPagination")
        page.contentY = Math.max(0, page.contentHeight - page.height)
        waitForRendering(page)
        // Previous, pages 1 to 4, next: left to right, none over another.
        const names = ["previousPage", "page_0", "page_1", "page_2", "page_3", "nextPage"]
        let right = -1
        for (const name of names) {
            const item = findChild(bar, name)
            verify(item, name)
            const at = item.mapToItem(bar, 0, 0)
            verify(at.x >= right, name + " starts at " + at.x + ", after " + right)
            right = at.x + item.width
        }
        // A click where page 3's button is drawn chooses page 3.
        const button = findChild(bar, "page_2")
        const centre = button.mapToItem(app, button.width / 2, button.height / 2)
        mouseClick(app, centre.x, centre.y)
        tryCompare(findChild(page, "EventsScreen").backend, "page", 2)
        tryVerify(() => all(page, "_EventCard").length === 10, 5000)
    }

    function test_untickedBoxesShowOnTheDarkTiles() {
        const app = startApp(() => eventsFixture.addPhotos(scope, "GALA", 2))
        tryVerify(() => all(pageOf(app), "_EventCard").length === 1, 5000)
        const page = openEventPhotos(app, "GALA")
        tryVerify(() => findChild(page, "photoTile_GALA-1") !== null, 5000)
        waitForRendering(page)
        mouseClick(findChild(findChild(page, "photoTile_GALA-1"), "tileArea"))
        tryCompare(findChild(page, "selectedText"), "text", "Selected (1)")
        const box = findChild(findChild(page, "photoTile_GALA-0"), "tileCheck")
        tryCompare(box, "opacity", 1, 5000)
        compare(box.checked, false)
        waitForRendering(page)
        // The unticked box's outline stands out from the tile's near-black.
        const image = grabImage(box)
        let brightest = 0
        for (let y = 0; y < image.height; ++y)
            for (let x = 0; x < image.width; ++x) {
                const c = image.pixel(x, y)
                brightest = Math.max(brightest, (c.r + c.g + c.b) / 3)
            }
        verify(brightest > 0.5, "the brightest pixel of the box is " + brightest)
    }
}
