import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The operator's screens in the station's own window, 1280 x 720, used as a new operator
// uses them: the mouse wheel over the dialogs that scroll, notices that leave the controls
// under them to the pointer (and the disk notice read whole), Debug Print Info read to its
// end, the size override rows, the pre-print event box before a choice, the designer before
// a size is chosen, and the designer's layer canvas pressed with the mouse (a selected
// layer's handles under another layer's box too). Over a real app scope (shellFixture and
// the area fixtures).
TestCase {
    id: testCase
    name: "StationWindow"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }

    readonly property var sizes: [
        { name: "4x6", code: 1, widthMm: 101.6, heightMm: 152.4 },
        { name: "5x7", code: 2, widthMm: 127.0, heightMm: 177.8 }
    ]

    function init() {
        shellFixture.freshStores()
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
    }

    // ---- Moving about the window ----

    // The window with one printer that can print (taken at once, so no printer choice comes
    // up) and any others given, with these sizes (4x6 and 5x7 unless told), after `prepare`
    // ran on the started scope.
    function startApp(prepare, printerSizes, otherPrinters) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }].concat(otherPrinters || []))
        shellFixture.setSizes("DS620", printerSizes === undefined ? sizes : printerSizes)
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (prepare)
            prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 720 })
        verify(app)
        tryVerify(() => pageOf(app) !== null, 5000)
        return app
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    function goTo(app, destination, pageName) {
        scope.navigationController.navigateToDestination(destination)
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === pageName, 5000, pageName)
        waitForRendering(pageOf(app))
        return pageOf(app)
    }

    // Visible items under `root` with this objectName, in tree order.
    function all(root, name) {
        const found = []
        const walk = item => {
            if (!item || item.visible === false)
                return
            if (item.objectName === name)
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return found
    }

    function click(root, name) {
        tryVerify(() => findChild(root, name) !== null && findChild(root, name).visible && findChild(root, name).enabled,
                  5000, name + " can be pressed")
        const item = findChild(root, name)
        waitForRendering(item)
        mouseClick(item)
        return item
    }

    function dialog(app, name) {
        tryVerify(() => findChild(app, name) !== null && findChild(app, name).opened, 5000, name + " opens")
        const found = findChild(app, name)
        waitForRendering(found.contentItem)
        return found
    }

    function openEvent(app, code) {
        const events = goTo(app, "events", "EventsDestination")
        tryVerify(() => all(events, "_EventCard").some(c => c.event.eventcode === code), 5000, "a card for " + code)
        const card = all(events, "_EventCard").find(c => c.event.eventcode === code)
        click(card, "viewButton")
        tryVerify(() => pageOf(app) && pageOf(app).objectName === "EventPhotosDestination", 5000)
        const page = pageOf(app)
        tryVerify(() => page.backend.loaded, 5000)
        tryVerify(() => findChild(page, "photoTile_" + code + "-0") !== null, 5000)
        waitForRendering(page)
        return page
    }

    // The item's rectangle in the window.
    function windowRect(item) {
        const p = item.mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, item.width, item.height)
    }

    // Whether the point of the window lies on the item.
    function covers(item, point) {
        const r = windowRect(item)
        return point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height
    }

    function centreOf(item) {
        const r = windowRect(item)
        return Qt.point(r.x + r.width / 2, r.y + r.height / 2)
    }

    // A scroll view's flickable (the view itself when it is one).
    function flickableOf(view) {
        return view.contentItem && view.contentItem.contentY !== undefined ? view.contentItem : view
    }

    // One turn of the wheel down over the item, and the scrolling it starts played out.
    function wheelDown(item, x, y) {
        mouseWheel(item, x === undefined ? item.width / 2 : x, y === undefined ? item.height / 2 : y, 0, -120)
        const flick = flickableOf(item)
        // Played out: a press while it still moves only stops it.
        let last = NaN
        tryVerify(() => {
            const settled = !flick.moving && flick.contentY === last
            last = flick.contentY
            return settled
        }, 5000, "the scrolling ends")
    }

    // Turns the wheel over the page until the item lies whole inside the window.
    function wheelIntoView(page, item) {
        const inside = () => {
            const r = windowRect(item)
            return r.y >= 0 && r.y + r.height <= testCase.height
        }
        for (let turn = 0; turn < 40 && !inside() && !page.atYEnd; ++turn)
            wheelDown(page)
        verify(inside(), item.objectName + " is in view")
    }

    // ---- The wheel ----

    function test_theWheelScrollsTheDialogs_data() {
        return [
            { tag: "margin editor's values",
              open: app => {
                  click(goTo(app, "printers", "PrintersDestination"), "defaultMarginsButton")
                  const editor = dialog(app, "visualMarginAdjustDialog")
                  // "Advanced (mm)" opens the margins, bleed and offsets below the pixel rows.
                  if (!findChild(editor.contentItem, "advancedSection").visible)
                      click(editor.contentItem, "advancedToggle")
                  tryCompare(findChild(editor.contentItem, "advancedSection"), "visible", true)
                  return findChild(editor.contentItem, "controls")
              },
              // The readouts at the rows' ends ("0 px") stand clear of the scroll bar.
              atEnd: (app, view) => {
                  const bar = view.ScrollBar.vertical
                  const barLeft = bar.mapToItem(null, 0, 0).x
                  for (const name of ["top", "bottom", "left", "right"]) {
                      const readout = findChild(view, "readout_" + name)
                      verify(readout.visible && readout.text.length > 0, name + "'s readout")
                      verify(readout.mapToItem(null, readout.width, 0).x <= barLeft + 0.5,
                             name + "'s readout \"" + readout.text + "\" runs under the scroll bar")
                  }
              } },
            { tag: "pool editor",
              // A station with a row of printers: their list fills its box.
              printers: ["DNP Spare", "Citizen CX-02", "Mitsubishi CP-D90DW with a long queue name", "Office Laser",
                         "HiTi P525L"].map(name => ({ name: name, status: 0 })),
              prepare: () => poolsFixture.createPool(scope, "Sixes", ["DS620"], ["6x4"], false),
              open: app => {
                  const card = findChild(goTo(app, "printers", "PrintersDestination"), "PoolStatusWidget")
                  mouseClick(findChild(card, "poolsHeader"), 20, 20)
                  tryVerify(() => all(card, "_PoolListItem").length > 0, 5000)
                  waitForRendering(card)
                  click(all(card, "_PoolListItem")[0], "poolName")
                  return findChild(dialog(app, "poolConfigDialog").contentItem, "poolEditorScroller")
              },
              // Below the printers' own list, over the size chips.
              at: view => Qt.point(view.width / 2, view.height - 30) },
            { tag: "Debug Print Info", photos: 1,
              open: app => {
                  eventsFixture.setDebugMode(scope, true)
                  click(findChild(openEvent(app, "GALA"), "photoTile_GALA-0"), "tileDebug")
                  return findChild(dialog(app, "debugPrintInfoDialog").contentItem, "rowsScroller")
              } },
            { tag: "Firewall Help",
              open: app => {
                  const page = goTo(app, "settings", "SettingsDestination")
                  wheelIntoView(page, findChild(page, "firewallHelpButton"))
                  click(page, "firewallHelpButton")
                  return findChild(dialog(app, "firewallHelpDialog").contentItem, "firewallHelpScroller")
              } },
            { tag: "size override picker", photos: 1,
              open: app => {
                  click(openEvent(app, "GALA"), "sizeOverridesButton")
                  const overrides = dialog(app, "sizeOverrideDialog")
                  tryVerify(() => findChild(overrides.contentItem, "sizeRow_40x30") !== null, 5000)
                  click(findChild(overrides.contentItem, "sizeRow_40x30"), "addOverride")
                  const picker = dialog(app, "spoofSizePicker")
                  // A list that shows it scrolls.
                  verify(findChild(picker.contentItem, "presetScrollBar").visible, "the presets' scroll bar")
                  return findChild(picker.contentItem, "presetList")
              },
              // Its last preset is then in view, whole, and taken by a click.
              atEnd: (app, view) => {
                  const last = findChild(view, "preset_7")
                  verify(last, "the last preset")
                  const r = windowRect(last), box = windowRect(view)
                  verify(r.y >= box.y - 1 && r.y + r.height <= box.y + box.height + 1, "the last preset is in view")
                  mouseClick(last)
                  const picker = findChild(app, "spoofSizePicker")
                  tryVerify(() => findChild(picker.footer, "applyButton").enabled, 5000)
                  mouseClick(findChild(picker.footer, "applyButton"))
                  tryVerify(() => pressedFixture.sizeOverrides(scope, "GALA")["40x30"] === "2400x1800", 5000,
                            "40x30 is matched as the last preset's 2400x1800")
              } },
            { tag: "Photo Info with many guest contacts", photos: 1,
              prepare: () => {
                  eventsFixture.setDebugMode(scope, true)
                  eventsFixture.addPhotoWithContacts(scope, "GALA", "GALA-guests", 15)
              },
              open: app => {
                  click(findChild(openEvent(app, "GALA"), "photoTile_GALA-guests"), "tileInfo")
                  return findChild(dialog(app, "photoInfoDialog").contentItem, "rowsScroller")
              },
              atEnd: (app, view) => {
                  const rows = all(view, "infoRow_Email")
                  compare(rows.length, 15)
                  const r = windowRect(rows[14]), box = windowRect(view)
                  verify(r.y + r.height <= box.y + box.height + 1, "the last e-mail address is in view")
              } },
            { tag: "Network Diagnostics",
              prepare: () => {
                  eventsFixture.setDebugMode(scope, true)
                  for (let i = 1; i <= 8; ++i)
                      networkPagesFixture.addDevice(scope, "Booth iPad " + i, "192.168.1." + (40 + i), "wireless", false)
              },
              open: app => {
                  const page = goTo(app, "settings", "SettingsDestination")
                  wheelIntoView(page, findChild(page, "networkDiagnosticsButton"))
                  click(page, "networkDiagnosticsButton")
                  return findChild(dialog(app, "networkDiagnosticsDialog").contentItem, "diagnosticsScroller")
              } }
        ]
    }

    function test_theWheelScrollsTheDialogs(data) {
        const app = startApp(() => {
            if (data.photos)
                eventsFixture.addPhotos(scope, "GALA", data.photos)
            if (data.prepare)
                data.prepare()
        }, undefined, data.printers)
        const view = data.open(app)
        verify(view, "the scrolling part")
        const flick = flickableOf(view)
        tryVerify(() => flick.contentHeight > flick.height + 20, 5000,
                  "more than the window shows: " + flick.contentHeight + " in " + flick.height)
        compare(flick.contentY, 0)
        waitForRendering(view)
        const at = data.at ? data.at(view) : Qt.point(view.width / 2, view.height / 2)
        wheelDown(view, at.x, at.y)
        verify(flick.contentY > 0, "the wheel scrolled it")
        // Turned on, it reaches the end.
        for (let turn = 0; turn < 40 && !flick.atYEnd; ++turn)
            wheelDown(view, at.x, at.y)
        verify(flick.atYEnd, "the end is reached")
        if (data.atEnd)
            data.atEnd(app, view)
    }

    // ---- Debug Print Info ----

    function test_debugPrintInfoIsReadToItsEnd_data() {
        return [
            { tag: "a matched photo", sections: ["Photo", "Size Spoofing", "Last Print Job", "Printer",
                                                "Candidates Tried", "Match Result", "Available Sizes"],
              rows: ["Matched Size", "Size (mm)", "Size (px)", "Matched Candidate", "Score", "Will Rotate"] },
            // A printer without sizes: the analysis ends in its error, shown last.
            { tag: "an analysis that ends in an error", printerSizes: [],
              sections: ["Photo", "Size Spoofing", "Last Print Job", "Printer"], rows: ["Name"],
              error: "Error: No print sizes available" }
        ]
    }

    function test_debugPrintInfoIsReadToItsEnd(data) {
        const app = startApp(() => {
            eventsFixture.addPhotos(scope, "GALA", 1)
            eventsFixture.setDebugMode(scope, true)
        }, data.printerSizes)
        click(findChild(openEvent(app, "GALA"), "photoTile_GALA-0"), "tileDebug")
        const info = dialog(app, "debugPrintInfoDialog")
        // Whole inside the window.
        const box = windowRect(info.background)
        verify(box.y >= 0 && box.y + box.height <= 720, JSON.stringify(box))
        const view = findChild(info.contentItem, "rowsScroller")
        const flick = flickableOf(view)
        const viewport = windowRect(view)
        const seen = {}
        const look = () => {
            for (const name of data.sections.map(s => "infoTitle_" + s).concat(data.rows.map(r => "infoRow_" + r))) {
                const item = findChild(info.contentItem, name)
                if (!item)
                    continue
                const r = windowRect(item)
                if (r.y >= viewport.y - 1 && r.y + r.height <= viewport.y + viewport.height + 1)
                    seen[name] = true
            }
        }
        look()
        for (let turn = 0; turn < 40 && !flick.atYEnd; ++turn) {
            wheelDown(view)
            look()
        }
        verify(flick.atYEnd)
        for (const section of data.sections)
            verify(seen["infoTitle_" + section], "the section \"" + section + "\" was in view")
        for (const row of data.rows)
            verify(seen["infoRow_" + row], "the row \"" + row + "\" was in view")
        if (data.error) {
            const error = findChild(info.contentItem, "errorLine")
            compare(error.text, data.error)
            const r = windowRect(error)
            verify(r.y + r.height <= viewport.y + viewport.height + 1, "the error line is in view at the end")
        }
        // No label is cut.
        for (const row of all(info.contentItem, "label"))
            verify(!row.truncated, row.text + " is cut")
        mouseClick(findChild(info.footer, "closeButton"))
        tryVerify(() => findChild(app, "debugPrintInfoDialog") === null, 5000)
    }

    // ---- Notices over controls ----

    // The version text sits at the page's end, under the snack bar; five taps through it
    // switch debug mode on, and five more off. (A new station shows its quick start guide:
    // the page runs past the window.)
    function test_fiveTapsUnderTheSnackBarSwitchDebugMode() {
        const app = startApp()
        const page = goTo(app, "settings", "SettingsDestination")
        const version = findChild(page, "versionText")
        // The page turned to its end by the wheel, as an operator reaches the version.
        for (let turn = 0; turn < 40 && !page.atYEnd; ++turn)
            wheelDown(page)
        verify(page.atYEnd)
        compare(findChild(page, "networkDiagnosticsButton").visible, false)

        // A notice on screen over the version text (as "Settings saved" stands for 4 s).
        scope.notices.showSnackBar("Settings saved", false, 600000)
        const snackBar = findChild(app, "snackBar")
        tryCompare(snackBar, "opacity", 1)
        verify(covers(snackBar, centreOf(version)), "the snack bar lies over the version text")

        for (let tap = 1; tap <= 5; ++tap)
            mouseClick(version)
        tryCompare(findChild(page, "networkDiagnosticsButton"), "visible", true)
        verify(pagesFixture.debugMode(scope))
        tryCompare(findChild(app, "snackBarText"), "text", "1 more taps to enable debug mode")
        click(page, "networkDiagnosticsButton")
        const diagnostics = dialog(app, "networkDiagnosticsDialog")
        mouseClick(findChild(diagnostics.footer, "closeButton"))
        tryVerify(() => findChild(app, "networkDiagnosticsDialog") === null, 5000)
        waitForRendering(page)
        verify(page.atYEnd)
        for (let tap = 1; tap <= 5; ++tap)
            mouseClick(version)
        tryCompare(findChild(page, "networkDiagnosticsButton"), "visible", false)
    }

    // Shows a toast of the test's own, slid in at the foot of the stack. The station's own
    // toasts go first: a slow run lasts long enough for its discovery warning (after three
    // failed rounds), which would lie where the test's toast belongs.
    function showOwnToast(app, kind, title, description) {
        const notices = findChild(app, "noticeOverlay")
        const list = findChild(notices, "toasts")
        const shown = () => {
            const found = []
            const kids = list.contentItem.children
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].objectName.startsWith("toast_"))
                    found.push(kids[i])
            return found
        }
        for (const other of shown())
            scope.notices.dismissToast(other.toastId)
        tryVerify(() => shown().length === 0, 5000, "the station's own toasts have gone")
        const id = scope.notices.showToast(kind, title, description)
        tryVerify(() => findChild(notices, "toast_" + id) !== null, 5000)
        const item = findChild(notices, "toast_" + id)
        tryVerify(() => item.x === 0, 5000, "the toast has slid in")
        return item
    }

    // The station's longest notice, the disk running short, is read whole in its toast.
    function test_theDiskNoticeIsReadWhole() {
        const app = startApp()
        const notices = findChild(app, "noticeOverlay")
        const list = findChild(notices, "toasts")
        shellFixture.reportLowDisk()
        let toast = null
        tryVerify(() => {
            const kids = list.contentItem.children
            for (let i = 0; i < kids.length; ++i)
                if (kids[i].objectName.startsWith("toast_") && findChild(kids[i], "toastTitle").text === "Disk almost full")
                    toast = kids[i]
            return toast !== null
        }, 5000, "the disk notice")
        tryVerify(() => toast.x === 0, 5000, "the toast has slid in")
        const description = findChild(toast, "toastDescription")
        verify(description.text.endsWith("until space is freed."), description.text)
        verify(!description.truncated, "the notice is cut")
        verify(!findChild(toast, "toastTitle").truncated)
        // Whole inside the window.
        const r = windowRect(toast)
        verify(r.y >= 0 && r.y + r.height <= testCase.height && r.x + r.width <= testCase.width, JSON.stringify(r))
    }

    // The printer configuration's footer under the snack bar and a toast: its buttons take
    // the presses; the toast's close button is its own.
    function test_theFooterButtonsUnderNotices() {
        const app = startApp()
        click(goTo(app, "printers", "PrintersDestination"), "configure_DS620")
        tryVerify(() => app.pages.depth === 2 && !app.pages.busy, 5000)
        const screen = app.pages.currentItem
        tryCompare(screen.backend, "isLoading", false, 10000)
        const change = () => {
            mouseClick(findChild(findChild(screen, "rotatePortrait"), "switch"))
            tryCompare(screen.backend, "hasUnsavedChanges", true)
            waitForRendering(screen)
        }

        scope.notices.showSnackBar("Settings saved", false, 600000)
        const snackBar = findChild(app, "snackBar")
        tryCompare(snackBar, "opacity", 1)
        change()
        const discard = findChild(screen, "discardButton")
        verify(covers(snackBar, centreOf(discard)), "the snack bar lies over \"Discard\"")
        mouseClick(discard)
        tryCompare(screen.backend, "hasUnsavedChanges", false)

        // A toast over "Save All": the button saves; the toast's own button closes it.
        const toastItem = showOwnToast(app, NoticeCenter.Info, "Printer connected", "DS620")
        const toast = toastItem.toastId
        const notices = findChild(app, "noticeOverlay")
        change()
        const save = findChild(screen, "saveAllButton")
        verify(covers(toastItem, centreOf(save)), "the toast lies over \"Save All\"")
        mouseClick(save)
        tryCompare(screen.backend, "hasUnsavedChanges", false)
        compare(shellFixture.record(scope, "printer-rotate-portrait", "DS620"), true)
        verify(findChild(notices, "toast_" + toast), "the toast is still there")
        mouseClick(findChild(toastItem, "closeToast"))
        tryVerify(() => findChild(notices, "toast_" + toast) === null, 5000, "its close button closes it")
    }

    // A toast that stays (as the one that says Bonjour is missing does) over the designer's
    // sidebar, a modal dialog: a press on the colour swatch under it opens the colour
    // picker.
    function test_aToastOverAModalDialog() {
        const app = startApp(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        const designer = dialog(app, "photoPassDesignerDialog")
        click(designer.contentItem, "addChip-text")
        const panel = findChild(designer.contentItem, "propertyPanel")
        tryVerify(() => findChild(panel, "colorSwatch").visible, 5000)
        waitForRendering(designer.contentItem)
        // The sidebar turned to its end: the swatch at its foot.
        let flick = findChild(panel, "colorSwatch").parent
        while (flick.contentY === undefined)
            flick = flick.parent
        for (let turn = 0; turn < 10 && !flick.atYEnd; ++turn)
            wheelDown(flick)
        verify(flick.atYEnd)

        const toastItem = showOwnToast(app, NoticeCenter.Warning, "Bonjour not detected", "Install avahi-daemon")
        const toast = toastItem.toastId
        const notices = findChild(app, "noticeOverlay")
        const swatch = findChild(panel, "colorSwatch")
        verify(covers(toastItem, centreOf(swatch)), "the toast lies over the colour swatch")
        mouseClick(swatch)
        dialog(app, "passColorPickerDialog")
        verify(findChild(notices, "toast_" + toast), "the toast is still there")
    }

    // ---- Layout ----

    // Each row's buttons stand at its end; a button's tip goes with the press that opens
    // the picker over it.
    function test_theSizeOverrideRows() {
        const app = startApp(() => {
            eventsFixture.addPhotos(scope, "GALA", 1) // 40 x 30
            eventsFixture.addPhotoOfSize(scope, "GALA", "GALA-wide", 60, 40)
            pagesFixture.addSizeOverride(scope, "GALA", "40x30", "1200x1800")
        })
        click(openEvent(app, "GALA"), "sizeOverridesButton")
        const overrides = dialog(app, "sizeOverrideDialog")
        tryVerify(() => findChild(overrides.contentItem, "sizeRow_60x40") !== null, 5000)
        const overridden = findChild(overrides.contentItem, "sizeRow_40x30")
        const plain = findChild(overrides.contentItem, "sizeRow_60x40")
        waitForRendering(plain)
        const add = findChild(plain, "addOverride")
        const edit = findChild(overridden, "editOverride")
        const rightEdge = item => item.mapToItem(null, item.width, 0).x
        fuzzyCompare(rightEdge(add), rightEdge(edit), 1)
        fuzzyCompare(rightEdge(add), plain.mapToItem(null, plain.width - plain.rightPadding, 0).x, 1)

        // As on a desktop with a mouse (the test's platform turns hover off).
        add.hoverEnabled = true
        mouseMove(add)
        tryVerify(() => add.ToolTip.visible, 5000, "the tip shows while the pointer rests on \"+\"")
        mouseClick(add)
        dialog(app, "spoofSizePicker")
        tryVerify(() => !add.ToolTip.visible, 5000, "the tip goes with the press")
    }

    // The quarter guides show on the pass, one pixel wide and darker than the pass around
    // them, where no layer covers them (left of every layer, and below the last).
    function test_theDesignersQuarterGuidesAreDrawn() {
        const app = startApp(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        const designer = dialog(app, "photoPassDesignerDialog")
        const canvas = findChild(designer.contentItem, "passCanvas")
        tryVerify(() => canvas.width > 100 && canvas.height > 100, 5000)
        waitForRendering(canvas)
        // The window as drawn (the designer lies in its overlay).
        const picture = grabImage(testCase.Window.window.contentItem)
        const at = (fx, fy, dx, dy) => {
            const p = canvas.mapToItem(null, Math.floor(canvas.width * fx) + (dx || 0), Math.floor(canvas.height * fy) + (dy || 0))
            return picture.pixel(Math.round(p.x), Math.round(p.y))
        }
        for (const fraction of [0.25, 0.75]) {
            // A horizontal line, 5 % in from the left; a vertical one, near the bottom.
            verify(at(0.05, fraction).r < at(0.05, fraction, 0, 4).r - 0.1, "the line across at " + fraction)
            verify(at(fraction, 0.98).r < at(fraction, 0.98, 4, 0).r - 0.1, "the line down at " + fraction)
        }
    }

    // ---- The designer before a size is chosen ----

    TextMetrics { id: textMetrics }

    // Before a size is chosen the pass is a narrow stand-in: the default design's title is
    // drawn within it. The Size box and its list show every name whole; once a size is
    // chosen the title shows at its own size on that pass.
    function test_theDesignerBeforeASizeIsChosen() {
        const longName = "4 x 6 \" (Borderless)"
        const app = startApp(() => pagesFixture.setPassDesign(scope, "DS620", "", true),
                             sizes.concat([{ name: longName, code: 9, widthMm: 101.6, heightMm: 152.4 }]))
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        const designer = dialog(app, "photoPassDesignerDialog")
        const backend = findChild(designer, "designerBackend")
        tryVerify(() => !backend.loadingSizes, 5000)
        verify(backend.standInCanvas)
        const canvas = findChild(designer.contentItem, "passCanvas")
        tryVerify(() => all(canvas, "textPreview").some(t => t.text === "PHOTO PASS"), 5000)
        const title = all(canvas, "textPreview").find(t => t.text === "PHOTO PASS")
        waitForRendering(canvas)
        textMetrics.font = title.font
        textMetrics.text = title.text
        verify(textMetrics.advanceWidth > canvas.width, "at its own size the title is wider than the stand-in")
        verify(title.contentWidth <= canvas.width + 0.5, title.contentWidth + " in " + canvas.width)
        const left = title.mapToItem(canvas, (title.width - title.contentWidth) / 2, 0).x
        verify(left >= -0.5 && left + title.contentWidth <= canvas.width + 0.5, "the title lies within the pass")

        // Every size's name is whole, in the box and in its list.
        const box = findChild(designer.contentItem, "sizeField")
        compare(box.count, 3)
        mouseClick(box)
        tryCompare(box.popup, "opened", true)
        const list = box.popup.contentItem
        tryVerify(() => list.itemAtIndex(2) !== null, 3000)
        waitForRendering(list)
        for (let i = 0; i < 3; ++i) {
            const entry = list.itemAtIndex(i)
            verify(entry.implicitWidth <= entry.width + 0.5, entry.text + ": " + entry.implicitWidth + " in " + entry.width)
        }
        mouseClick(list.itemAtIndex(2))
        tryCompare(box, "displayText", longName)
        tryCompare(backend, "standInCanvas", false)
        const field = box.contentItem
        verify(field.contentWidth <= field.width - field.leftPadding - field.rightPadding + 0.5,
               "the chosen name is whole in the box")

        // On the chosen size the title is at its own size, and fits.
        tryVerify(() => canvas.width > 200, 5000)
        waitForRendering(canvas)
        textMetrics.font = title.font
        fuzzyCompare(title.contentWidth, textMetrics.advanceWidth, 1)
        verify(title.contentWidth <= canvas.width)
    }

    // ---- Pre-Print ----

    function test_thePrePrintEventBoxIsEmptyUntilChosen() {
        const app = startApp(() => {
            pagesFixture.setPassDesign(scope, "DS620", "1", true)
            eventsFixture.addPhotos(scope, "WED", 1)
            eventsFixture.addPhotos(scope, "GALA", 1)
        })
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "preprintButton")
        const preprint = dialog(app, "photoPassPreprintDialog")
        const box = findChild(preprint.contentItem, "eventField")
        tryCompare(box, "count", 2)
        waitForRendering(box)
        // Read before any choice: nothing chosen, the box shows its name, printing waits.
        compare(box.currentIndex, -1)
        compare(box.displayText, "Event")
        verify(findChild(preprint.contentItem, "selectEventHint").visible)
        compare(findChild(preprint.footer, "printButton").enabled, false)
        verify(!findChild(preprint.contentItem, "previousRow").visible)

        // The first entry can be chosen like any other.
        mouseClick(box)
        tryCompare(box.popup, "opened", true)
        const list = box.popup.contentItem
        tryVerify(() => list.itemAtIndex(0) !== null, 3000)
        waitForRendering(list)
        const first = box.model[0]
        mouseClick(list.itemAtIndex(0))
        tryCompare(findChild(preprint, "preprintBackend"), "selectedEvent", first.code)
        compare(box.displayText, first.label)
        verify(findChild(preprint.footer, "printButton").enabled)
        verify(!findChild(preprint.contentItem, "selectEventHint").visible)
        mouseClick(findChild(preprint.footer, "cancelButton"))
        tryVerify(() => findChild(app, "photoPassPreprintDialog") === null, 5000)
    }

    // ---- The designer's layer canvas ----

    // Presses the item's centre and moves the pointer by (dx, dy) in five steps, then lets
    // go. Positions are taken in the still canvas: the dragged box and handles move under the
    // pointer, and a position taken in their own frame would move with them.
    function dragFromCentre(canvas, item, dx, dy) {
        verify(item)
        waitForRendering(canvas)
        const c = item.mapToItem(canvas, item.width / 2, item.height / 2)
        mousePress(canvas, c.x, c.y)
        for (let step = 1; step <= 5; ++step)
            mouseMove(canvas, c.x + dx * step / 5, c.y + dy * step / 5, -1, Qt.LeftButton)
        mouseRelease(canvas, c.x + dx, c.y + dy)
        waitForRendering(canvas)
    }

    // The selected box's handles (they stand over every box of the canvas).
    function handlesOf(designer) {
        const shown = all(findChild(designer.contentItem, "handleLayer"), "layerHandles")
        compare(shown.length, 1, "one box shows handles")
        return shown[0]
    }

    // A new text layer moved by its box, widened by its bottom-right corner and turned by
    // its handle, all with the mouse; "Save" stores the box the drags made.
    function test_theLayerCanvasPressedWithTheMouse() {
        const app = startApp(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        const designer = dialog(app, "photoPassDesignerDialog")
        const backend = findChild(designer, "designerBackend")
        tryVerify(() => !backend.loadingSizes, 5000)
        click(designer.contentItem, "addChip-text")
        const id = backend.selectedId
        verify(id.length > 0)
        const entry = findChild(designer.contentItem, "layerEntry-" + id)
        waitForRendering(entry)
        const W = entry.width, H = entry.height // the canvas
        const frame = findChild(entry, "layerFrame")
        const start = { x: frame.x / W, y: frame.y / H, w: frame.width / W, h: frame.height / H }

        dragFromCentre(entry, findChild(entry, "layerHitArea"), 40, 30)
        dragFromCentre(entry, findChild(handlesOf(designer), "cornerHandle3"), 30, 20)
        dragFromCentre(entry, findChild(handlesOf(designer), "rotationHandle"), 50, 0)
        fuzzyCompare(frame.rotation, 0.5 * 180 / Math.PI, 1e-6)

        click(designer.contentItem, "saveAction")
        tryVerify(() => findChild(app, "photoPassDesignerDialog") === null, 5000)
        const stored = pressedFixture.passDesign(scope).layers.find(l => l.id === id)
        verify(stored, "the layer is stored")
        fuzzyCompare(stored.x, start.x + 40 / W, 1e-9)
        fuzzyCompare(stored.y, start.y + 30 / H, 1e-9)
        fuzzyCompare(stored.width, start.w + 30 / W, 1e-9)
        fuzzyCompare(stored.height, start.h + 20 / H, 1e-9)
        fuzzyCompare(stored.rotation, 0.5, 1e-9)
    }

    // A text layer under a shape layer that covers its top-left corner and its turning
    // handle: once the text is selected, its handles take those presses, and the shape
    // above stays where it is.
    function test_aSelectedLayersHandlesUnderAnotherBox() {
        const app = startApp(() => pagesFixture.setPassDesign(scope, "DS620", "1", true))
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        const designer = dialog(app, "photoPassDesignerDialog")
        const backend = findChild(designer, "designerBackend")
        tryVerify(() => !backend.loadingSizes, 5000)
        click(designer.contentItem, "addChip-text")
        const text = backend.selectedId
        click(designer.contentItem, "addChip-shape")
        const shape = backend.selectedId
        verify(text.length > 0 && shape.length > 0 && text !== shape)
        const textEntry = findChild(designer.contentItem, "layerEntry-" + text)
        const shapeEntry = findChild(designer.contentItem, "layerEntry-" + shape)
        waitForRendering(shapeEntry)
        // The shape (drawn above the text) moved to stand a little up and left of the
        // text's box: over its top-left corner and its turning handle.
        const textStart = findChild(textEntry, "layerFrame")
        const shapeFrame = findChild(shapeEntry, "layerFrame")
        dragFromCentre(shapeEntry, findChild(shapeEntry, "layerHitArea"),
                       textStart.x - 20 - shapeFrame.x, textStart.y - 30 - shapeFrame.y)
        const shapeBox = Qt.rect(shapeFrame.x, shapeFrame.y, shapeFrame.width, shapeFrame.height)

        // The text chosen in the layer list: its handles lie inside the shape's box.
        click(designer.contentItem, "layerRow-" + text)
        tryCompare(backend, "selectedId", text)
        const frame = findChild(textEntry, "layerFrame")
        const W = textEntry.width, H = textEntry.height
        const start = { x: frame.x, y: frame.y, w: frame.width, h: frame.height }
        const handles = handlesOf(designer)
        const inShape = item => {
            const c = item.mapToItem(shapeEntry, item.width / 2, item.height / 2)
            return c.x > shapeBox.x && c.x < shapeBox.x + shapeBox.width && c.y > shapeBox.y && c.y < shapeBox.y + shapeBox.height
        }
        verify(inShape(findChild(handles, "cornerHandle0")), "the top-left corner lies under the shape")
        verify(inShape(findChild(handles, "rotationHandle")), "the turning handle lies under the shape")

        dragFromCentre(textEntry, findChild(handles, "cornerHandle0"), -15, 5)
        verify(inShape(findChild(handles, "rotationHandle")), "the turning handle still lies under the shape")
        dragFromCentre(textEntry, findChild(handles, "rotationHandle"), 50, 0)
        compare(backend.selectedId, text)
        fuzzyCompare(frame.x, start.x - 15, 1e-6)
        fuzzyCompare(frame.y, start.y + 5, 1e-6)
        fuzzyCompare(frame.width, start.w + 15, 1e-6)
        fuzzyCompare(frame.height, start.h - 5, 1e-6)
        fuzzyCompare(frame.rotation, 0.5 * 180 / Math.PI, 1e-6)
        compare(Qt.rect(shapeFrame.x, shapeFrame.y, shapeFrame.width, shapeFrame.height), shapeBox)
        compare(shapeFrame.rotation, 0)

        click(designer.contentItem, "saveAction")
        tryVerify(() => findChild(app, "photoPassDesignerDialog") === null, 5000)
        const layers = pressedFixture.passDesign(scope).layers
        const storedText = layers.find(l => l.id === text), storedShape = layers.find(l => l.id === shape)
        fuzzyCompare(storedText.x, (start.x - 15) / W, 1e-9)
        fuzzyCompare(storedText.y, (start.y + 5) / H, 1e-9)
        fuzzyCompare(storedText.width, (start.w + 15) / W, 1e-9)
        fuzzyCompare(storedText.rotation, 0.5, 1e-9)
        fuzzyCompare(storedShape.x, shapeBox.x / W, 1e-9)
        fuzzyCompare(storedShape.y, shapeBox.y / H, 1e-9)
        compare(storedShape.rotation, 0)
    }
}
