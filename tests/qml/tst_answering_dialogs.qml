import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// Every dialog that answers with a value, pressed as the operator presses it in the
// station's own 1280 x 720 window: opened from its screen through the window's real
// DialogHost, filled by clicks and keys, confirmed with a mouse click on its button, and
// its effect read on the station (what was stored, printed or shown). A QML answer reaches
// the C++ flow as the engine hands it over, so a row fails when a flow cannot read what its
// dialog really answers. No row may print a QML warning.
//
// Pressed in their own screens' tests instead: the environment switch and "Logout"
// (tst_login), the kiosk's exit PIN (tst_kiosk), "Remove PIN" and the Ethernet set-up
// (tst_network_pages). "Select Printer" answers nothing a flow reads; the folder chooser
// and the kiosk's video chooser are left to the system's own dialog.
TestCase {
    id: testCase
    name: "AnsweringDialogs"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null
    property bool networkScope: false

    Component {
        id: appComponent
        VellowayApp {}
    }

    readonly property var sizes: [
        { name: "4x6", code: 1, widthMm: 101.6, heightMm: 152.4 },
        { name: "5x7", code: 2, widthMm: 127.0, heightMm: 177.8 }
    ]

    // Each row is an ordinary session of a station that writes crash logs as it ships:
    // it leaves none behind.
    function initTestCase() {
        shellFixture.writeCrashLogs(true)
    }

    function init() {
        shellFixture.freshStores()
    }

    function cleanup() {
        if (scope) {
            if (networkScope)
                networkPagesFixture.stopScope(scope)
            else
                shellFixture.stopScope(scope)
        }
        scope = null
        shellFixture.stopCloud()
        compare(shellFixture.crashLogFiles(), [], "crash logs in the data folder")
    }

    // ---- Moving about the window ----

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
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

    // The first visible item of that name under `root` (a dialog: its content, footer, header).
    function shown(root, name) {
        const roots = root.contentItem !== undefined && root.footer !== undefined
                ? [root.header, root.contentItem, root.footer] : [root]
        for (const r of roots) {
            const found = all(r, name)
            if (found.length > 0)
                return found[0]
        }
        return null
    }

    function click(root, name) {
        tryVerify(() => shown(root, name) !== null && shown(root, name).enabled, 5000, name + " can be pressed")
        const item = shown(root, name)
        waitForRendering(item)
        bringIntoView(item)
        mouseClick(item)
        return item
    }

    // A control below the fold of its page or panel is reached as the operator reaches it:
    // the wheel turned over what scrolls it until the control lies whole in the window.
    function bringIntoView(item) {
        let flick = item.parent
        while (flick && (flick.contentY === undefined || flick.atYEnd === undefined))
            flick = flick.parent
        // Whole inside the window and inside what shows the scrolling part.
        const inView = () => {
            const p = item.mapToItem(null, 0, 0)
            const top = flick ? Math.max(0, flick.mapToItem(null, 0, 0).y) : 0
            const bottom = flick ? Math.min(testCase.height, flick.mapToItem(null, 0, flick.height).y) : testCase.height
            return p.y >= top && p.y + item.height <= bottom
        }
        for (let turn = 0; turn < 40 && flick && !inView() && !flick.atYEnd; ++turn) {
            mouseWheel(flick, flick.width / 2, flick.height / 2, 0, -120)
            // Played out: a press while it still moves only stops it.
            let last = NaN
            tryVerify(() => {
                const settled = !flick.moving && flick.contentY === last
                last = flick.contentY
                return settled
            }, 5000, "the scrolling ends")
        }
        verify(inView(), (item.objectName || item) + " is in view")
        waitForRendering(item)
    }

    function dialog(app, name) {
        tryVerify(() => findChild(app, name) !== null && findChild(app, name).opened, 5000, name + " opens")
        const found = findChild(app, name)
        waitForRendering(found.contentItem)
        return found
    }

    // Types into a field as a person does: a click into it, everything selected, then keys.
    function type(field, text) {
        mouseClick(field)
        field.selectAll()
        for (const key of text)
            keyClick(key)
        compare(field.text, text)
    }

    function goTo(app, destination, pageName) {
        scope.navigationController.navigateToDestination(destination)
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === pageName, 5000, pageName)
        waitForRendering(pageOf(app))
        return pageOf(app)
    }

    // The photos of an event, opened from its card on the events page.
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

    function tile(page, code) {
        return findChild(page, "photoTile_" + code + "-0")
    }

    function openDesigner(app) {
        click(goTo(app, "photo_pass", "PhotoPassDestination"), "designEditorButton")
        return dialog(app, "photoPassDesignerDialog")
    }

    function openPools(app) {
        const card = findChild(goTo(app, "printers", "PrintersDestination"), "PoolStatusWidget")
        mouseClick(findChild(card, "poolsHeader"), 20, 20)
        tryCompare(findChild(card, "poolsBody"), "visible", true)
        tryVerify(() => all(card, "_PoolListItem").length > 0, 5000)
        waitForRendering(card)
        return card
    }

    // The station's file chooser, open in the window's overlay: its list of files.
    function chooserList() {
        const overlay = testCase.Overlay.overlay
        tryVerify(() => findChild(overlay, "fileDialogListView") !== null && findChild(overlay, "fileDialogListView").visible,
                  5000, "the file chooser opens")
        const list = findChild(overlay, "fileDialogListView")
        waitForRendering(list)
        return list
    }

    // A button of the file chooser by its text ("Open", "Save", "Cancel").
    function chooserButton(text) {
        const found = all(testCase.Overlay.overlay, "").filter(i => i.text === text && i.clicked !== undefined)
        return found.length > 0 ? found[0] : null
    }

    // The chooser's entry of a file in the folder it shows, clicked as the operator picks it.
    function pickFile(name) {
        const list = chooserList()
        const entry = () => {
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item && item.fileName === name)
                    return item
            }
            return null
        }
        tryVerify(() => entry() !== null, 5000, name + " is offered")
        list.positionViewAtIndex(entry().index, ListView.Contain)
        waitForRendering(list)
        mouseClick(entry())
    }

    function snackBar(app, text) {
        tryVerify(() => findChild(app, "snackBarText") !== null && findChild(app, "snackBarText").text === text, 10000,
                  "snack bar: " + text)
    }

    function prints() {
        return shellFixture.prints()
    }

    // ---- The table ----

    function test_pressed_data() {
        return [
            // -- An event's photos --
            { tag: "copies", photos: 1,
              open: app => { click(tile(openEvent(app, "GALA"), "GALA"), "tilePrint"); return dialog(app, "copiesDialog") },
              fill: d => type(shown(d, "copiesField"), "12"),
              confirm: "printButton",
              effect: () => {
                  tryVerify(() => prints().length === 1, 10000, "one print")
                  compare(prints()[0].copies, 12)
                  compare(prints()[0].printerName, "DS620")
              } },
            { tag: "include QR code", photos: 1,
              prepare: () => pressedFixture.setQr(scope, true, "ask"),
              open: app => {
                  click(tile(openEvent(app, "GALA"), "GALA"), "tilePrint")
                  click(dialog(app, "copiesDialog"), "printButton")
                  return dialog(app, "includeQrDialog")
              },
              confirm: "yesButton",
              effect: () => {
                  tryVerify(() => prints().length === 1, 10000, "one print")
                  // The working file is named after the road's last step: the QR code.
                  verify(prints()[0].fileName.startsWith("qr-"), prints()[0].fileName)
              } },
            { tag: "delete a photo", photos: 1,
              open: app => { click(tile(openEvent(app, "GALA"), "GALA"), "tileDelete"); return dialog(app, "confirmDeleteDialog") },
              confirm: "deleteButton",
              effect: () => tryVerify(() => !shellFixture.record(scope, "photos", "GALA-0"), 5000, "the photo is gone") },
            { tag: "issue photo pass", photos: 1,
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", false),
              open: app => { click(openEvent(app, "GALA"), "photoPassButton"); return dialog(app, "issuePhotoPassDialog") },
              fill: d => { click(d, "moreCopies"); click(d, "paidChip") },
              confirm: "printButton",
              effect: app => {
                  snackBar(app, "2 Photo Passes sent to DS620")
                  compare(prints().length, 2)
                  compare(prints().map(p => p.printerName), ["DS620", "DS620"])
              } },
            { tag: "size override picker", photos: 1,
              open: app => {
                  click(openEvent(app, "GALA"), "sizeOverridesButton")
                  const overrides = dialog(app, "sizeOverrideDialog")
                  tryVerify(() => findChild(overrides.contentItem, "sizeRow_40x30") !== null, 5000)
                  click(findChild(overrides.contentItem, "sizeRow_40x30"), "addOverride")
                  return dialog(app, "spoofSizePicker")
              },
              fill: d => { click(d, "preset_1"); click(d, "rotateBox") },
              confirm: "applyButton",
              effect: () => tryVerify(() => pressedFixture.sizeOverrides(scope, "GALA")["40x30"] === "1200x1800:r", 5000,
                                      "40x30 is matched as 1200x1800, turned") },
            { tag: "custom size override", photos: 1,
              open: app => {
                  click(openEvent(app, "GALA"), "sizeOverridesButton")
                  click(dialog(app, "sizeOverrideDialog"), "addCustomRow")
                  return dialog(app, "customOverrideDialog")
              },
              fill: d => {
                  type(shown(d, "photoWidth"), "1500")
                  type(shown(d, "photoHeight"), "1000")
                  type(shown(d, "targetWidth"), "01800")
                  type(shown(d, "targetHeight"), "1200")
              },
              confirm: "addButton",
              effect: () => tryVerify(() => pressedFixture.sizeOverrides(scope, "GALA")["1500x1000"] === "1800x1200", 5000,
                                      "1500x1000 is matched as 1800x1200") },
            { tag: "auto-print types", photos: 1,
              open: app => {
                  click(openEvent(app, "GALA"), "autoprintButton")
                  const types = dialog(app, "cloudAutoprintDialog")
                  tryCompare(types.backend, "loading", false, 5000)
                  return types
              },
              fill: d => { click(d, "typeCheck_layout"); click(d, "increaseButton") },
              confirm: "saveButton",
              effect: () => {
                  tryVerify(() => shellFixture.record(scope, "cloud-autoprint-config", "GALA") !== undefined, 5000, "stored")
                  const stored = shellFixture.record(scope, "cloud-autoprint-config", "GALA")
                  compare(stored.enabledTypes, ["photo", "ai-photo"])
                  compare(stored.additionalCopies, 1)
              } },

            // -- Printers --
            { tag: "pool editor",
              prepare: () => poolsFixture.createPool(scope, "Sixes", ["DS620"], ["6x4"], false),
              open: app => { click(all(openPools(app), "_PoolListItem")[0], "poolName"); return dialog(app, "poolConfigDialog") },
              fill: d => { type(shown(d, "poolNameField"), "Main"); click(d, "sizeChip_4x6") },
              confirm: "saveButton",
              effect: app => {
                  tryVerify(() => poolsFixture.poolNames(scope).join() === "Main", 5000, "renamed")
                  const row = all(findChild(pageOf(app), "PoolStatusWidget"), "_PoolListItem")[0]
                  tryCompare(findChild(row, "printerLine"), "text", "1 printer (0 online) \u00B7 6x4, 4x6")
              } },
            { tag: "delete a pool",
              prepare: () => poolsFixture.createPool(scope, "Sixes", ["DS620"], ["6x4"], false),
              open: app => { click(all(openPools(app), "_PoolListItem")[0], "deletePool"); return dialog(app, "printerMessageDialog") },
              confirm: "messageButton_Delete",
              effect: () => tryVerify(() => poolsFixture.poolNames(scope).length === 0, 5000, "the pool is gone") },
            { tag: "unsaved printer changes",
              open: app => {
                  click(goTo(app, "printers", "PrintersDestination"), "configure_DS620")
                  tryVerify(() => app.pages.depth === 2 && !app.pages.busy, 5000)
                  const screen = app.pages.currentItem
                  tryVerify(() => findChild(screen, "rotatePortrait") !== null, 5000)
                  mouseClick(findChild(findChild(screen, "rotatePortrait"), "switch"))
                  tryCompare(screen.backend, "hasUnsavedChanges", true)
                  click(screen, "backButton")
                  return dialog(app, "printerMessageDialog")
              },
              confirm: "messageButton_Discard",
              effect: app => {
                  tryCompare(app.pages, "depth", 1, 5000)
                  compare(shellFixture.record(scope, "printer-rotate-portrait", "DS620"), undefined)
              } },
            { tag: "margin editor",
              open: app => {
                  click(goTo(app, "printers", "PrintersDestination"), "defaultMarginsButton")
                  const editor = dialog(app, "visualMarginAdjustDialog")
                  tryCompare(findChild(editor.contentItem, "PrintPreviewCanvas"), "ready", true, 5000)
                  return editor
              },
              fill: d => {
                  if (!findChild(d.contentItem, "advancedSection").visible)
                      click(d, "advancedToggle")
                  type(shown(d, "field_top"), "2.5")
              },
              confirm: "applyButton",
              effect: () => tryVerify(() => pressedFixture.defaultMargins(scope).topMm === 2.5, 5000, "top margin stored") },

            // -- Settings --
            { tag: "QR placement",
              open: app => {
                  const page = goTo(app, "settings", "SettingsDestination")
                  click(page, "qrSwitch")
                  click(page, "customizePlacementButton")
                  return dialog(app, "qrPlacementEditorDialog")
              },
              fill: d => click(d, "snap_topLeft"),
              confirm: "saveButton",
              effect: () => tryVerify(() => poolsFixture.placement(scope, "6x4").anchor === "topLeft", 5000, "placement stored") },
            { tag: "reset account", cloud: true,
              open: app => { click(goTo(app, "settings", "SettingsDestination"), "resetAccountButton"); return dialog(app, "resetAccountDialog") },
              confirm: "resetButton",
              effect: app => {
                  snackBar(app, "Account reset successfully")
                  compare(shellFixture.cloudRequests("/api/v5/devices/logout"), 1)
              } },
            { tag: "reset Velloway",
              open: app => { click(goTo(app, "settings", "SettingsDestination"), "resetVellowayButton"); return dialog(app, "clearAppDataDialog") },
              confirm: "yesButton",
              effect: () => {
                  tryVerify(() => shellFixture.windowCloses() === 1, 5000, "the window is closed")
                  verify(!shellFixture.dataFolderExists(scope))
              } },

            // -- Photo pass --
            { tag: "designer save",
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", true),
              open: app => {
                  const designer = openDesigner(app)
                  const layers = findChild(designer, "designerBackend").layers.count
                  click(designer, "addChip-text")
                  tryCompare(findChild(designer, "designerBackend").layers, "count", layers + 1)
                  return designer
              },
              confirm: "saveAction",
              effect: app => {
                  snackBar(app, "Photo Pass design saved")
                  tryVerify(() => findChild(app, "photoPassDesignerDialog") === null, 5000)
                  verify(pressedFixture.passDesign(scope).layers.some(l => l.type === "text" && l.text === "New Text"))
              } },
            { tag: "template picker",
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", true),
              open: app => { click(openDesigner(app), "templatesAction"); return dialog(app, "passTemplatePickerDialog") },
              confirm: "templateCard1",
              effect: app => {
                  const picked = "Event Badge"
                  const designer = findChild(app, "photoPassDesignerDialog")
                  tryVerify(() => findChild(app, "passTemplatePickerDialog") === null, 5000)
                  click(designer, "saveAction")
                  tryVerify(() => pressedFixture.passDesign(scope).name === picked, 5000,
                            "the design is the template's: " + pressedFixture.passDesign(scope).name)
              } },
            { tag: "template export",
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", true),
              open: app => { click(openDesigner(app), "exportAction"); return dialog(app, "passTemplateExportDialog") },
              fill: d => type(shown(d, "nameField"), "Gala Pass"),
              confirm: "exportButton",
              effect: app => {
                  // The save chooser, at the suggested name in Documents: it says "Save" and
                  // names the kind of file it writes.
                  chooserList()
                  tryVerify(() => chooserButton("Save") !== null, 5000, "a \"Save\" button")
                  compare(chooserButton("Open"), null)
                  const filter = all(testCase.Overlay.overlay, "").filter(i => i.displayText === "Template (*.pptemplate)" && i.popup !== undefined)
                  compare(filter.length, 1, "the chooser's filter names the file")
                  // Whole: its name is not cut at the box's edge.
                  const shownText = filter[0].contentItem
                  verify(shownText.contentWidth <= shownText.width - shownText.leftPadding - shownText.rightPadding + 0.5,
                         "the filter's name is cut: " + shownText.contentWidth + " in " + shownText.width)
                  mouseClick(chooserButton("Save"))
                  snackBar(app, "Template exported")
                  compare(pressedFixture.documents(), ["gala_pass.pptemplate"])
              } },
            // -- Files the operator brings in, through the open chooser --
            { tag: "printer configuration import",
              prepare: () => pressedFixture.putDocument("DS620-linux.pcfg",
                  JSON.stringify({ printer: "DS620", platform: "linux", options: {}, rotatePortraitImages: true })),
              open: app => {
                  click(goTo(app, "printers", "PrintersDestination"), "configure_DS620")
                  tryVerify(() => app.pages.depth === 2 && !app.pages.busy, 5000)
                  tryCompare(app.pages.currentItem.backend, "isLoading", false, 10000)
                  click(app.pages.currentItem, "importButton")
                  return chooserList()
              },
              fill: () => pickFile("DS620-linux.pcfg"),
              confirm: () => chooserButton("Open"),
              effect: app => {
                  const message = dialog(app, "printerMessageDialog")
                  compare(message.title, "Success")
                  tryVerify(() => shellFixture.record(scope, "printer-rotate-portrait", "DS620") === true, 5000,
                            "the file's setting is stored")
                  click(message, "messageButton_Close")
              } },
            { tag: "template import",
              prepare: () => {
                  pagesFixture.setPassDesign(scope, "DS620", "1", true)
                  pressedFixture.putDocument("gala.json", JSON.stringify({ name: "Gala Pass" }))
              },
              open: app => { click(openDesigner(app), "importAction"); return chooserList() },
              fill: () => pickFile("gala.json"),
              confirm: () => chooserButton("Open"),
              effect: app => snackBar(app, "Imported \"Gala Pass\"") },
            { tag: "background picture",
              prepare: () => {
                  pagesFixture.setPassDesign(scope, "DS620", "1", true)
                  pressedFixture.putDocument("backdrop.png")
              },
              open: app => { click(openDesigner(app), "backgroundButton"); return chooserList() },
              fill: () => pickFile("backdrop.png"),
              confirm: () => chooserButton("Open"),
              effect: app => {
                  const backend = findChild(findChild(app, "photoPassDesignerDialog"), "designerBackend")
                  tryCompare(backend, "hasBackgroundImage", true, 5000)
                  verify(String(backend.backgroundSource).indexOf("/.quillon/photopass/bg-") >= 0, backend.backgroundSource)
              } },
            { tag: "layer image",
              prepare: () => {
                  pagesFixture.setPassDesign(scope, "DS620", "1", true)
                  pressedFixture.putDocument("logo.png")
              },
              open: app => {
                  const designer = openDesigner(app)
                  click(designer, "addChip-image")
                  click(findChild(designer, "propertyPanel"), "imageButton")
                  return chooserList()
              },
              fill: () => pickFile("logo.png"),
              confirm: () => chooserButton("Open"),
              effect: app => {
                  const panel = findChild(findChild(app, "photoPassDesignerDialog"), "propertyPanel")
                  tryCompare(findChild(panel, "imageButton"), "text", "Change", 5000)
              } },
            { tag: "colour picker",
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", true),
              open: app => {
                  const designer = openDesigner(app)
                  click(designer, "addChip-text")
                  // The panel of the new layer is laid out on the next frame.
                  const panel = findChild(designer, "propertyPanel")
                  tryVerify(() => findChild(panel, "colorSwatch").visible, 5000)
                  waitForRendering(designer.contentItem)
                  click(panel, "colorSwatch")
                  return dialog(app, "passColorPickerDialog")
              },
              fill: d => type(shown(d, "hexField"), "#FF8800"),
              confirm: "selectButton",
              effect: app => tryCompare(findChild(findChild(app, "photoPassDesignerDialog"), "colorHex"), "text", "#FF8800") },
            { tag: "pre-print", photos: 1,
              prepare: () => pagesFixture.setPassDesign(scope, "DS620", "1", true),
              open: app => { click(goTo(app, "photo_pass", "PhotoPassDestination"), "preprintButton"); return dialog(app, "photoPassPreprintDialog") },
              fill: d => {
                  const box = click(d, "eventField")
                  tryCompare(box.popup, "opened", true)
                  const index = box.find("GALA", Qt.MatchContains)
                  verify(index >= 0, "GALA is offered")
                  mouseClick(box.popup.contentItem.itemAtIndex(index))
                  tryCompare(findChild(d, "preprintBackend"), "selectedEvent", "GALA")
                  type(shown(d, "quantityField"), "2")
              },
              confirm: "printButton",
              effect: () => {
                  tryVerify(() => prints().length === 2, 10000, "two passes printed")
                  verify(shellFixture.record(scope, "photo-pass-used-ids", "GALA").length >= 2)
              } },

            // -- Web server and devices --
            { tag: "web server PIN", network: true,
              open: app => { click(findChild(goTo(app, "web_server", "WebServerDestination"), "pinRow"), "setPinButton"); return dialog(app, "pinDialog") },
              fill: d => type(shown(d, "pinField"), "2468"),
              confirm: "saveButton",
              effect: app => { snackBar(app, "PIN set successfully"); verify(networkPagesFixture.hasPin(scope)) } },
            { tag: "manual device", network: true,
              open: app => { click(goTo(app, "devices", "DevicesDestination"), "addDeviceButton"); return dialog(app, "manualDeviceDialog") },
              fill: d => type(shown(d, "addressField"), "10.9.0.7:7000"),
              confirm: "addDeviceButton",
              effect: () => tryVerify(() => networkPagesFixture.isEnabled(scope, "manual-10.9.0.7-7000"), 5000, "the device is added") },

            // -- Events from the cloud, badge queues and collections --
            { tag: "add event", cloud: true,
              cloudEvents: [["GALA", "Spring Gala"], ["FAIR", "County Fair"]],
              open: app => {
                  click(goTo(app, "events", "EventsDestination"), "addEventButton")
                  const search = dialog(app, "searchEventsDialog")
                  tryVerify(() => all(search.contentItem, "_EventListItem").length === 2, 5000)
                  return search
              },
              confirm: d => all(d.contentItem, "_EventListItem").find(i => findChild(i, "eventCode").text === "FAIR"),
              effect: app => {
                  click(dialog(app, "syncOptionsDialog"), "startSyncButton")
                  tryVerify(() => pressedFixture.isWatching(scope, "FAIR"), 5000, "FAIR is watched")
                  tryVerify(() => shellFixture.record(scope, "events", "FAIR") !== undefined, 5000, "FAIR is stored")
              } },
            { tag: "sync options", cloud: true, photos: 1,
              open: app => {
                  const events = goTo(app, "events", "EventsDestination")
                  tryVerify(() => all(events, "_EventCard").length === 1, 5000)
                  click(all(events, "_EventCard")[0], "cloudButton")
                  return dialog(app, "syncOptionsDialog")
              },
              fill: d => click(d, "choice_all"),
              confirm: "startSyncButton",
              effect: () => {
                  tryVerify(() => pressedFixture.isWatching(scope, "GALA"), 5000, "GALA is watched")
                  // All images: a cursor without a start time.
                  const cursor = shellFixture.record(scope, "cloud", "GALA")
                  verify(cursor !== undefined && cursor.timestamp === undefined, JSON.stringify(cursor))
              } },
            { tag: "external event", cloud: true,
              open: app => {
                  click(goTo(app, "events", "EventsDestination"), "addEventButton")
                  click(dialog(app, "searchEventsDialog"), "addExternalButton")
                  const external = dialog(app, "externalEventDialog")
                  click(external, "manualButton")
                  return external
              },
              fill: d => {
                  type(shown(d, "nameField"), "Badges")
                  type(shown(d, "urlField"), "https://badges.example/q")
              },
              confirm: "createButton",
              effect: app => {
                  click(dialog(app, "syncOptionsDialog"), "startSyncButton")
                  tryVerify(() => pressedFixture.badgeQueueEvents(scope).length === 1, 5000, "a badge queue is stored")
                  const code = pressedFixture.badgeQueueEvents(scope)[0]
                  compare(shellFixture.record(scope, "events", code).name, "Badges")
              } },
            { tag: "send a collection", cloud: true, photos: 1,
              prepare: () => collectionsFixture.setCollections(scope, "GALA", [{ id: "c1", name: "Ann" }]),
              open: app => {
                  scope.navigationController.openEvent({ eventcode: "GALA", name: "GALA" }, "collections")
                  tryVerify(() => pageOf(app) && pageOf(app).objectName === "EventCollectionsDestination", 5000)
                  tryCompare(pageOf(app).backend, "loading", false, 10000)
                  tryVerify(() => all(pageOf(app), "_CollectionGridCard").length === 1, 5000, "the collection's card")
                  click(all(pageOf(app), "_CollectionGridCard")[0], "_ActionIcon_Share")
                  return dialog(app, "collectionShareDialog")
              },
              fill: d => type(shown(d, "emailsField").field, "ann@example.com"),
              confirm: "sendButton",
              effect: app => {
                  snackBar(app, "Collection sent successfully")
                  compare(shellFixture.cloudRequests("/api/events/GALA/collections/c1/share"), 1)
              } },

            // -- Kiosk Mode --
            { tag: "kiosk event", photos: 1,
              open: app => {
                  const page = goTo(app, "kiosk", "KioskDestination")
                  const source = click(page, "photoSourceBox")
                  tryCompare(source.popup, "opened", true)
                  mouseClick(source.popup.contentItem.itemAtIndex(1)) // "Selected Event"
                  click(page, "chooseEventButton")
                  return dialog(app, "kioskEventPickerDialog")
              },
              confirm: "event_GALA",
              effect: () => tryVerify(() => kioskFixture.selectedEventcode(scope) === "GALA", 5000, "GALA is the kiosk's") },
            { tag: "kiosk exit PIN change",
              open: app => { click(goTo(app, "kiosk", "KioskDestination"), "changePinButton"); return dialog(app, "kioskPinChangeDialog") },
              fill: d => type(shown(d, "pinField"), "4321"),
              confirm: "saveButton",
              effect: () => tryVerify(() => kioskFixture.isPin(scope, "4321"), 5000, "the new PIN holds") },
            { tag: "kiosk copies", photos: 1,
              prepare: () => kioskFixture.setSlideshow(scope, false),
              open: app => {
                  click(goTo(app, "kiosk", "KioskDestination"), "launchButton")
                  tryVerify(() => app.pages.currentItem && app.pages.currentItem.objectName === "KioskScreen" && !app.pages.busy, 5000)
                  const kiosk = app.pages.currentItem
                  tryVerify(() => kiosk.kiosk.photos.count === 1, 5000)
                  mouseClick(kiosk, kiosk.width / 2, kiosk.height / 2)
                  click(kiosk, "galleryTile")
                  tryCompare(kiosk.kiosk, "state", "preview")
                  click(kiosk, "printButton")
                  return dialog(app, "kioskCopiesDialog")
              },
              fill: d => {
                  // The prompt takes presses once it has settled.
                  tryVerify(() => d.takesPresses, 5000, "the prompt takes presses")
                  click(d, "plusButton")
              },
              confirm: "printButton",
              effect: () => {
                  tryVerify(() => prints().length === 1, 10000, "one print")
                  compare(prints()[0].copies, 2)
              } }
        ]
    }

    function test_pressed(data) {
        const warningsBefore = warningLog.lines().length
        networkScope = data.network === true
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        shellFixture.setSizes("DS620", sizes)
        if (data.cloud) {
            shellFixture.startCloud()
            for (const [code, name] of data.cloudEvents || [])
                shellFixture.addCloudEvent(code, name)
        }
        scope = networkScope ? networkPagesFixture.startScope({}) : shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        if (data.cloud) {
            collectionsFixture.login(scope)
            tryCompare(collectionsFixture, "lastAnswer", true, 10000)
        }
        if (data.photos)
            eventsFixture.addPhotos(scope, "GALA", data.photos)
        if (data.prepare)
            data.prepare()
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: width, height: height })
        verify(app)
        tryVerify(() => pageOf(app) !== null, 5000)

        const opened = data.open(app)
        if (data.fill)
            data.fill(opened)
        const confirm = typeof data.confirm === "function" ? data.confirm(opened) : shown(opened, data.confirm)
        verify(confirm, "the confirming button")
        waitForRendering(confirm)
        mouseClick(confirm)
        data.effect(app)
        compare(warningLog.lines().slice(warningsBefore), [], "no QML warning")
    }
}
