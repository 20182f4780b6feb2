import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The printers page's card and the printer configuration screen over a real app scope
// (shellFixture: real stores, a scripted printing channel with sizes, a recording
// launcher): rows by status, the selection by radio and by row, the 280 px list area,
// the help button, and the screen's size list, size panel, footers and Ctrl+S.
TestCase {
    id: testCase
    name: "Printers"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: sectionComponent
        PrintersSection {}
    }
    Component {
        id: screenComponent
        PrinterConfigScreen {}
    }
    Component {
        id: appComponent
        VellowayApp {}
    }

    function startScope(printers) {
        shellFixture.setPrinters(printers)
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
    }

    function showSection(printers) {
        startScope(printers)
        const section = createTemporaryObject(sectionComponent, testCase, { scope: scope, width: 900 })
        verify(section)
        waitForRendering(section)
        return section
    }

    function showScreen(sizes, width) {
        shellFixture.setSizes("DS620", sizes)
        // Two printers, none chosen: the screen's printer keeps whatever the test stores.
        startScope([{ name: "DS620", status: 1 }, { name: "Other", status: 1 }])
        const screen = createTemporaryObject(screenComponent, testCase, {
            scope: scope,
            printer: { name: "DS620", status: "connected", isDefault: false },
            width: width || testCase.width,
            height: testCase.height
        })
        verify(screen)
        tryCompare(screen.backend, "isLoading", false, 10000)
        waitForRendering(screen)
        return screen
    }

    function init() {
        shellFixture.freshStores()
        shellFixture.setRemoteConfig({})
        shellFixture.clearLaunched()
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
    }

    function test_rowsByStatus_data() {
        return [
            { tag: "connected", status: 1, shown: true, icon: "check", text: "Connected" },
            { tag: "printing", status: 2, shown: true, icon: "print", text: "Connected" },
            { tag: "needs attention", status: 3, shown: false },
            { tag: "offline", status: 0, shown: false }
        ]
    }

    function test_rowsByStatus(data) {
        const section = showSection([{ name: "Probe", status: data.status }, { name: "Other", status: 1 }])
        tryVerify(() => findChild(section, "printer_Other") !== null)
        const row = findChild(section, "printer_Probe")
        compare(row !== null, data.shown)
        if (!data.shown)
            return
        compare(findChild(row, "statusText").text, data.text)
        const icons = findChild(row, "statusLine").children
        compare(icons[0].name, data.icon)
        compare(icons[0].size, 16)
    }

    function test_noPrinterShowsTheTextAndTheHelpAndTheStripStillWorks() {
        const section = showSection([])
        compare(findChild(section, "noPrinters").visible, true)
        compare(findChild(section, "noPrinters").text, "No connected printers found")
        compare(findChild(section, "missingPrinterHelp").visible, true)
        const autoPrint = findChild(section, "autoPrintSwitch")
        compare(autoPrint.checked, true)
        mouseClick(autoPrint)
        tryCompare(autoPrint, "checked", false)
        compare(shellFixture.record(scope, "settings", "autoprint"), false)
        compare(findChild(section, "testPrintMode").currentText, "Every Reconnect")
    }

    function test_radioAndRowSelectTheSame_data() {
        return [{ tag: "radio", target: "radio_B" }, { tag: "row", target: "printer_B" }]
    }

    function test_radioAndRowSelectTheSame(data) {
        const section = showSection([{ name: "A", status: 1 }, { name: "B", status: 2 }])
        tryVerify(() => findChild(section, "printer_B") !== null)
        const target = findChild(section, data.target)
        mouseClick(target)
        tryCompare(scope.connectedPrinters, "selectedName", "B")
        tryCompare(findChild(section, "radio_B"), "checked", true)
        compare(findChild(section, "radio_A").checked, false)
        compare(findChild(section, "printer_B").highlighted, true)
        compare(shellFixture.record(scope, "settings", "selectedPrinter"), "B")
    }

    function test_aSelectedPrinterThatDisconnectedLeavesNoRadioOn() {
        const section = showSection([{ name: "A", status: 1 }, { name: "B", status: 1 }])
        tryVerify(() => findChild(section, "printer_A") !== null)
        mouseClick(findChild(section, "radio_A"))
        tryCompare(findChild(section, "radio_A"), "checked", true)
        shellFixture.setPrinters([{ name: "A", status: 0 }, { name: "B", status: 1 }])
        mouseClick(findChild(section, "refreshPrinters"))
        tryVerify(() => findChild(section, "printer_A") === null, 5000)
        compare(scope.connectedPrinters.selectedName, "A")
        compare(findChild(section, "radio_B").checked, false)
        compare(findChild(section, "printer_B").highlighted, false)
    }

    function test_twelvePrintersScrollInside280WithTheStripBelow() {
        const printers = []
        for (let i = 0; i < 12; ++i)
            printers.push({ name: "P" + i, status: 1 })
        const section = showSection(printers)
        tryVerify(() => findChild(section, "printer_P11") !== null)
        waitForRendering(section)
        const area = findChild(section, "printersListArea")
        compare(area.height, 280)
        verify(area.contentHeight > 280)
        const strip = findChild(section, "settingsStrip")
        const stripTop = strip.mapToItem(section, 0, 0).y
        const areaBottom = area.mapToItem(section, 0, area.height).y
        verify(stripTop >= areaBottom, "the strip stays below the list")
        area.contentY = area.contentHeight - area.height
        waitForRendering(section)
        compare(strip.mapToItem(section, 0, 0).y, stripTop)
    }

    function test_helpOpensOnlyAWebAddress_data() {
        return [
            { tag: "https", url: "https://help.example/printers", opened: true },
            { tag: "http", url: "http://help.example/printers", opened: true },
            { tag: "a local file", url: "file:///etc/passwd", opened: false },
            { tag: "no host", url: "https:///printers", opened: false },
            { tag: "not a text", url: 7, opened: false },
            { tag: "absent", url: undefined, opened: false }
        ]
    }

    function test_helpOpensOnlyAWebAddress(data) {
        const values = { devicePollInterval: 2000 }
        if (data.url !== undefined)
            values.missingPrinterHelpUrl = data.url
        shellFixture.setRemoteConfig(values)
        const section = showSection([])
        mouseClick(findChild(section, "missingPrinterHelp"))
        wait(50)
        compare(shellFixture.launched(), data.opened ? [data.url] : [])
    }

    // The gear in the start-up "Select Printer" dialog: the configuration screen comes as a
    // page above it, the dialog steps aside unanswered and comes back when the page closes.
    function test_theGearOpensTheScreenAboveTheSelectPrinterDialog() {
        shellFixture.setSizes("Beta", twoSizes)
        startScope([{ name: "Alpha", status: 1 }, { name: "Beta", status: 2 }])
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 720 })
        tryVerify(() => findChild(app, "printerSelectDialog") !== null, 5000)
        const dialog = findChild(app, "printerSelectDialog")
        tryCompare(dialog, "opened", true, 3000)
        tryVerify(() => findChild(dialog.contentItem, "configure_Beta") !== null)
        mouseClick(findChild(dialog.contentItem, "configure_Beta"))
        tryCompare(app.pages, "depth", 2, 3000)
        const screen = app.pages.currentItem
        compare(screen.objectName, "PrinterConfigScreen")
        compare(screen.backend.printerName, "Beta")
        compare(screen.backend.statusText, "Printing")
        tryCompare(dialog, "visible", false, 3000)
        tryCompare(app.pages, "busy", false)
        mouseClick(findChild(screen, "backButton"))
        tryCompare(app.pages, "depth", 1, 3000)
        tryCompare(dialog, "opened", true, 3000)
        compare(findChild(dialog.footer, "continueButton").enabled, false)
        mouseClick(findChild(dialog.contentItem, "radio_Alpha"))
        tryCompare(findChild(dialog.footer, "continueButton"), "enabled", true)
        mouseClick(findChild(dialog.footer, "continueButton"))
        tryVerify(() => findChild(app, "printerSelectDialog") === null, 3000)
        compare(scope.connectedPrinters.selectedName, "Alpha")
    }

    readonly property var twoSizes: [
        { name: "4x6", code: 1, widthMm: 101.6, heightMm: 152.4 },
        { name: "5x7", code: 2, widthMm: 127.0, heightMm: 177.8 }
    ]

    function entry(screen, code, mode) {
        return findChild(screen, "sizeEntry_" + code + "_" + mode)
    }

    function test_theSizeListsBadgeAndSwitchedOffRows() {
        const screen = showScreen(twoSizes)
        tryVerify(() => entry(screen, 2, "strip") !== null)
        compare(findChild(screen, "enabledCount").text, "4")
        compare(findChild(entry(screen, 1, "normal"), "modeLabel").text, "Normal")
        compare(findChild(entry(screen, 1, "strip"), "modeLabel").text, "Photo Strip(s)")
        // Tapping the switch of a row that is not selected flips it without selecting it.
        const row = entry(screen, 2, "strip")
        const sw = findChild(row, "_CustomSwitch")
        mouseClick(sw)
        tryCompare(findChild(screen, "enabledCount"), "text", "3")
        compare(row.selected, false)
        compare(entry(screen, 1, "normal").selected, true)
        compare(findChild(row, "entryContent").opacity, 0.5)
        compare(findChild(entry(screen, 1, "strip"), "entryContent").opacity, 1)
        compare(findChild(row, "changedDot").visible, true)
        compare(sw.checked, false)
    }

    function test_aSwitchedOffEntryShowsTheBannerAndBlocksItsButtons() {
        const screen = showScreen(twoSizes)
        tryVerify(() => entry(screen, 2, "normal") !== null)
        mouseClick(findChild(entry(screen, 2, "normal"), "_CustomSwitch"))
        mouseClick(entry(screen, 2, "normal"), 20, 20)
        tryCompare(entry(screen, 2, "normal"), "selected", true)
        const banner = findChild(screen, "disabledBanner")
        compare(banner.visible, true)
        const settings = findChild(screen, "settingsArea")
        compare(settings.enabled, false)
        compare(settings.opacity, 0.5)
        compare(findChild(screen, "configurePrinterButton").enabled, false)
        compare(findChild(screen, "openVisualEditorButton").enabled, false)
        // Switched on again: the banner goes and the buttons take input.
        mouseClick(findChild(entry(screen, 2, "normal"), "_CustomSwitch"))
        tryCompare(banner, "visible", false)
        compare(findChild(screen, "configurePrinterButton").enabled, true)
    }

    function test_theStripRowShowsStrip() {
        const screen = showScreen(twoSizes)
        tryVerify(() => entry(screen, 1, "strip") !== null)
        compare(findChild(screen, "modeChip").text, "NORMAL")
        mouseClick(entry(screen, 1, "strip"), 20, 20)
        tryCompare(findChild(screen, "modeChip"), "text", "STRIP")
        compare(findChild(screen, "sizeTitle").text, "4x6")
    }

    function test_footersWithTheirCounts_data() {
        return [
            { tag: "wide", width: 1280, footer: "wideFooter", none: "No changes", one: "1 unsaved change", two: "2 unsaved changes" },
            { tag: "narrow", width: 860, footer: "narrowFooter", none: "", one: "1 change", two: "2 changes" }
        ]
    }

    function test_footersWithTheirCounts(data) {
        const screen = showScreen(twoSizes, data.width)
        tryVerify(() => findChild(screen, data.footer) !== null)
        const save = findChild(screen, "saveAllButton")
        const discard = findChild(screen, "discardButton")
        compare(save.enabled, false)
        compare(discard.enabled, false)
        const text = () => findChild(screen, "changeText")
        compare(text().visible ? text().text : "", data.none)
        // A rotation switch alone: Save and Discard on, zero counted.
        mouseClick(findChild(findChild(screen, "rotatePortrait"), "switch"))
        tryCompare(save, "enabled", true)
        compare(discard.enabled, true)
        compare(text().text, data.tag === "wide" ? "0 unsaved changes" : "0 changes")
        mouseClick(findChild(entry(screen, 1, "normal"), "_CustomSwitch"))
        tryCompare(text(), "text", data.one)
        mouseClick(findChild(entry(screen, 2, "strip"), "_CustomSwitch"))
        tryCompare(text(), "text", data.two)
        mouseClick(discard)
        tryCompare(save, "enabled", false)
    }

    function test_ctrlSSaves() {
        const screen = showScreen(twoSizes)
        tryVerify(() => entry(screen, 2, "strip") !== null)
        mouseClick(findChild(entry(screen, 2, "strip"), "_CustomSwitch"))
        tryCompare(screen.backend, "hasUnsavedChanges", true)
        screen.forceActiveFocus()
        keyClick(Qt.Key_S, Qt.ControlModifier)
        tryCompare(screen.backend, "hasUnsavedChanges", false)
        compare(shellFixture.record(scope, "printer-disabled-sizes", "DS620"), ["2/strip"])
        compare(shellFixture.record(scope, "printer-options-modified", "DS620"), true)
        // Also with nothing to save, and in the error state.
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(screen.backend.hasUnsavedChanges, false)
    }

    function test_theErrorStateOffersRetry() {
        const screen = showScreen([])
        compare(findChild(screen, "loadErrorState").visible, true)
        compare(findChild(screen, "loadErrorText").text, "No print sizes available for this printer.")
        compare(findChild(screen, "statusText").text, "Connected")
        // Ctrl+S saves in every state: here only the operator's mark.
        screen.forceActiveFocus()
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(shellFixture.record(scope, "printer-options-modified", "DS620"), true)
        shellFixture.setSizes("DS620", twoSizes)
        mouseClick(findChild(screen, "retryButton"))
        tryCompare(findChild(screen, "configContent"), "visible", true, 5000)
        compare(findChild(screen, "loadErrorState").visible, false)
        compare(findChild(screen, "enabledCount").text, "4")
    }
}
