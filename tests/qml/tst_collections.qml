import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// An event's collections page in the operator window over a real app scope: the cards
// from the event's collection cache, the grid, paging, the support search and the page's
// states (shellFixture, collectionsFixture).
TestCase {
    id: testCase
    name: "CollectionsPage"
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

    function startApp(fill, cloud) {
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
        tryVerify(() => pageOf(app) !== null, 5000)
        return app
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    function openCollections(app, code) {
        scope.navigationController.openEvent({ eventcode: code, name: code }, "collections")
        tryVerify(() => pageOf(app) && pageOf(app).objectName === "EventCollectionsDestination", 5000)
        const page = pageOf(app)
        tryCompare(page.backend, "loading", false, 10000)
        return page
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

    function cardOf(page, id) {
        return all(page, "_CollectionGridCard").find(c => c.collectionId === id)
    }

    function collections(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push({ id: "c" + (i < 10 ? "0" : "") + i, name: "Guest " + i, minutesAgo: i,
                        email: i % 2 ? "odd" + i + "@example.com" : "even" + i + "@example.com" })
        return list
    }

    function test_cardsShowTheCacheWithCoversBadgesAndAges() {
        const app = startApp(() => {
            collectionsFixture.setCollections(scope, "GALA", [
                { id: "c1", name: "Ann & Bo", photoCount: 3, minutesAgo: 5, email: "ann@example.com" },
                { id: "c2", photoCount: 0 },
                { id: "c3", name: "   ", thumbUrl: "ftp://cdn.example/thumb.jpg" }
            ])
            collectionsFixture.addMembers(scope, "GALA", "c1", 2, true)
        })
        const page = openCollections(app, "GALA")
        tryVerify(() => all(page, "_CollectionGridCard").length === 3, 5000)
        compare(findChild(page, "rowCount").text, "(3)")

        const first = cardOf(page, "c1")
        compare(findChild(first, "collectionName").text, "Ann & Bo")
        compare(findChild(first, "countBadge").visible, true)
        compare(first.count, 3)
        compare(findChild(first, "ageText").text, "5 min ago")
        verify(/^\d+\/\d+\/\d\d \d+:\d\d(AM|PM)$/.test(findChild(first, "dateText").text))
        tryCompare(findChild(first, "coverImage"), "status", Image.Ready, 5000)
        compare(findChild(first, "_placeholderImage").visible, false)
        // Contacts only in debug mode.
        compare(findChild(first, "contactEye").visible, false)
        eventsFixture.setDebugMode(scope, true)
        tryCompare(findChild(first, "contactEye"), "visible", true)
        eventsFixture.setDebugMode(scope, false)

        for (const id of ["c2", "c3"]) {
            const card = cardOf(page, id)
            compare(findChild(card, "collectionName").text, "Untitled Collection")
            compare(findChild(card, "countBadge").visible, false)
            compare(findChild(card, "ageText").visible, false)
            compare(findChild(card, "dateText").visible, false)
            compare(findChild(card, "_placeholderImage").visible, true)
        }
        // A cloud thumbnail that is no web address is never loaded.
        compare(findChild(cardOf(page, "c3"), "coverImage").source.toString(), "")
    }

    function test_gridColumnsFollowTheWidth_data() {
        return [ { tag: "narrow", width: 700 }, { tag: "wide", width: 1280 }, { tag: "very wide", width: 2400 } ]
    }

    function test_gridColumnsFollowTheWidth(data) {
        const app = startApp(() => collectionsFixture.setCollections(scope, "GALA", collections(8)))
        const page = openCollections(app, "GALA")
        app.width = data.width
        const grid = findChild(page, "collectionsGrid")
        tryVerify(() => all(page, "_CollectionGridCard").length === 8, 5000)
        waitForRendering(app)
        // Cells of at least 220 px, at most six, filling the row; taller than wide.
        verify(grid.columns >= 1 && grid.columns <= 6, "columns " + grid.columns)
        verify(grid.columns === 6 || grid.width / (grid.columns + 1) < 220, "room for another column at " + grid.width)
        verify(grid.columns === 1 || grid.width / grid.columns >= 220, "columns narrower than 220 at " + grid.width)
        const card = cardOf(page, "c00")
        fuzzyCompare(card.width * grid.columns + 12 * (grid.columns - 1), grid.width, 1)
        fuzzyCompare(card.width / card.height, 0.72, 0.01)
    }

    function test_pagingBySixteen() {
        const app = startApp(() => collectionsFixture.setCollections(scope, "GALA", collections(17)))
        const page = openCollections(app, "GALA")
        tryVerify(() => all(page, "_CollectionGridCard").length === 16, 5000)
        compare(findChild(page, "pagination").visible, true)
        compare(findChild(page, "pageText").text, "Page 1 of 2")
        compare(findChild(page, "previousPageButton").enabled, false)
        mouseClick(findChild(page, "nextPageButton"))
        tryVerify(() => all(page, "_CollectionGridCard").length === 1, 5000)
        compare(findChild(page, "pageText").text, "Page 2 of 2")
        compare(findChild(page, "nextPageButton").enabled, false)
        page.backend.setPageSize(32)
        tryVerify(() => all(page, "_CollectionGridCard").length === 17, 5000)
        compare(findChild(page, "pagination").visible, false)
    }

    function test_theSupportSearchIsThereOnlyInDebugMode() {
        const app = startApp(() => collectionsFixture.setCollections(scope, "GALA", collections(6)))
        const page = openCollections(app, "GALA")
        const field = findChild(page, "searchField")
        compare(field.visible, false)
        eventsFixture.setDebugMode(scope, true)
        tryCompare(field, "visible", true)
        compare(field.placeholderText, "Search collections by phone or email…")
        mouseClick(field)
        for (const key of ["O", "D", "D", "3"])
            keyClick(key)
        tryCompare(page.backend, "searchText", "odd3", 3000)
        tryVerify(() => all(page, "_CollectionGridCard").length === 1, 5000)
        mouseClick(findChild(page, "clearSearchButton"))
        compare(field.text, "")
        tryVerify(() => all(page, "_CollectionGridCard").length === 6, 5000)

        // Nothing matches: the body says so.
        page.backend.applySearch("nobody")
        compare(findChild(page, "stateTitle").text, "No collections match \"nobody\"")
        eventsFixture.setDebugMode(scope, false)
        tryCompare(field, "visible", false)
        compare(page.backend.searchText, "")
    }

    function test_loggedOutTheCloudListsNothing() {
        const app = startApp()
        const page = openCollections(app, "GALA")
        compare(findChild(page, "stateTitle").text, "No Collections Yet")
        verify(findChild(page, "stateText").text.startsWith("Collections appear here"))
        compare(findChild(page, "retryButton").visible, false)
    }

    function test_aFailedFirstLoadOffersRetry() {
        const app = startApp(() => shellFixture.failCloudRoute("/api/events/GALA/collections", 500), true)
        const page = openCollections(app, "GALA")
        compare(findChild(page, "stateTitle").text, "Failed to load collections")
        compare(findChild(page, "stateText").text, "Exception: Failed to load collections (500)")
        mouseClick(findChild(page, "retryButton"))
        tryCompare(findChild(page, "stateTitle"), "text", "No Collections Yet", 10000)
    }
}
