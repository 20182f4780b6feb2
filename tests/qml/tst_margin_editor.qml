import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The visual margin editor in the app's window, opened through the dialog service: a drag
// of the top band with Top/Bottom linked, the resize cursor over a band, the answers of
// "Apply" and "Cancel"; and the preview canvas's own states.
TestCase {
    id: testCase
    name: "MarginEditor"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp { width: 1280; height: 720 }
    }
    Component {
        id: canvasComponent
        PrintPreviewCanvas { renderCheckInterval: 20 }
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
    }

    function openEditor(config) {
        shellFixture.freshStores()
        // One printer that can print is taken at once, so no printer choice comes up over the editor.
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope })
        verify(app)
        tryVerify(() => findChild(app, "sidebarShell") !== null, 5000)
        const before = marginEditorFixture.answers
        marginEditorFixture.ask(scope, { config: config, name: "4x6", widthMm: 152, heightMm: 102,
                                         mode: "normal", defaultsMode: false })
        tryVerify(() => findChild(app, "visualMarginAdjustDialog") !== null, 5000)
        const dialog = findChild(app, "visualMarginAdjustDialog")
        tryCompare(dialog, "opened", true, 5000)
        compare(marginEditorFixture.answers, before)
        tryCompare(findChild(dialog.contentItem, "PrintPreviewCanvas"), "ready", true, 5000)
        return dialog
    }

    function test_draggingTheTopBandWithTopBottomLinkedMovesBoth() {
        const dialog = openEditor({ topMm: 0, bottomMm: 0, leftMm: 0, rightMm: 0, bleedHorizontalMm: 2,
                                    bleedVerticalMm: 1.7, offsetXPixels: 5 })
        compare(dialog.title, "Adjust Print Area - 4x6")
        const handles = findChild(dialog.contentItem, "MarginDragHandles")
        const band = findChild(handles, "topBand")
        const x = band.x + band.width / 2
        let y = band.y + band.height / 2
        mousePress(handles, x, y)
        for (let i = 0; i < 8; ++i) {
            y += 5
            mouseMove(handles, x, y, -1, Qt.LeftButton)
        }
        compare(handles.activeEdge, 0)
        verify(findChild(band, "indicator").visible)
        mouseRelease(handles, x, y)
        compare(handles.activeEdge, -1)

        const top = findChild(dialog.contentItem, "field_top").text
        compare(findChild(dialog.contentItem, "field_bottom").text, top)
        verify(/^\d+\.\d$/.test(top), top)
        verify(Number(top) > 5 && Number(top) < 25.6, top)
        // Only the page margins moved.
        compare(findChild(dialog.contentItem, "field_bleedVertical").text, "1.7")
        compare(findChild(dialog.contentItem, "field_x").text, "5")
        // The band followed the pointer.
        fuzzyCompare(band.y + band.height / 2, y, 6)
    }

    function test_aBandUnderThePointerShowsTheResizeCursor() {
        const dialog = openEditor({})
        const handles = findChild(dialog.contentItem, "MarginDragHandles")
        const left = findChild(handles, "leftBand")
        mouseMove(handles, left.x + left.width / 2, left.y + left.height / 2)
        tryCompare(handles, "hoveredEdge", 2)
        compare(findChild(handles, "cursorHover").cursorShape, Qt.SizeHorCursor)
        mouseMove(handles, handles.width / 2, handles.height / 2)
        tryCompare(handles, "hoveredEdge", -1)
        compare(findChild(handles, "cursorHover").cursorShape, Qt.ArrowCursor)
    }

    function test_applyAnswersTheMarginsAndCancelNothing_data() {
        return [
            { tag: "Apply", button: "applyButton", answer: { offsetXPixels: 0, offsetYPixels: 0, topMm: 1.5 } },
            { tag: "Cancel", button: "cancelButton", answer: null },
            { tag: "Escape", button: "", answer: null }
        ]
    }

    function test_applyAnswersTheMarginsAndCancelNothing(data) {
        const dialog = openEditor({ topMm: 1.5 })
        const before = marginEditorFixture.answers
        mouseClick(findChild(dialog.contentItem, "centerButton"))
        if (data.button.length > 0)
            mouseClick(findChild(dialog.footer, data.button))
        else
            keyClick(Qt.Key_Escape)
        tryCompare(marginEditorFixture, "answers", before + 1, 3000)
        compare(marginEditorFixture.lastAnswer, data.answer)
    }

    // Scrolls the column of values so that `item` is in view (the advanced rows are below).
    function reveal(content, item) {
        const flick = findChild(content, "controls").contentItem
        const at = item.mapToItem(flick.contentItem, 0, 0)
        // The column's height follows a section just opened on the next polish.
        tryVerify(() => flick.contentHeight >= at.y + item.height, 3000, "the column has grown")
        flick.contentY = Math.max(0, Math.min(at.y - 20, flick.contentHeight - flick.height))
        waitForRendering(content)
    }

    // What "Apply" answers can always be stored: offsets follow a lower bleed (and go to 0
    // with "Off"), pixel rows stop at 10,000.
    function test_offsetsFollowTheBleedAndPixelRowsStayInRange() {
        const dialog = openEditor({ bleedHorizontalMm: 2, bleedVerticalMm: 2, offsetXMm: 1.5, offsetYMm: -1.5,
                                    scalePixels: 9999 })
        const content = dialog.contentItem

        // "+" twice from 9999 stops at 10000; typing beyond it is held there.
        const plus = findChild(content, "plus_scale")
        mouseClick(plus)
        mouseClick(plus)
        compare(findChild(content, "field_scale").text, "10000")
        const x = findChild(content, "field_x")
        mouseClick(x)
        x.selectAll()
        for (const key of "25000")
            keyClick(key)
        compare(x.text, "10000")

        mouseClick(findChild(content, "advancedToggle"))
        tryVerify(() => findChild(content, "positionOffset").height > 0, 3000)
        compare(findChild(content, "field_offsetX").text, "1.5")
        // A lower bleed, one step down at a time, takes the offsets with it.
        const minus = findChild(content, "minus_bleedHorizontal")
        reveal(content, minus)
        for (let i = 0; i < 8; ++i)
            mouseClick(minus)
        compare(findChild(content, "field_bleedVertical").text, "1.2")
        compare(findChild(content, "field_offsetX").text, "1.2")
        compare(findChild(content, "field_offsetY").text, "-1.2")
        const off = findChild(content, "bleedOff")
        reveal(content, off)
        mouseClick(off)
        tryVerify(() => !findChild(content, "positionOffset").visible, 3000)

        const before = marginEditorFixture.answers
        mouseClick(findChild(dialog.footer, "applyButton"))
        tryCompare(marginEditorFixture, "answers", before + 1, 3000)
        const answer = marginEditorFixture.lastAnswer
        compare(answer.offsetXMm, 0)
        compare(answer.offsetYMm, 0)
        compare(answer.scalePixels, 10000)
        compare(answer.offsetXPixels, 10000)
    }

    function test_theCanvasStates_data() {
        return [
            { tag: "zero-size box", width: 0, height: 0, shows: "unavailable", item: "previewUnavailable" },
            { tag: "40 px wide", width: 40, height: 300, shows: "icon", item: "previewIcon" },
            { tag: "room for the paper", width: 400, height: 300, shows: "painter", item: "previewPainter" }
        ]
    }

    function test_theCanvasStates(data) {
        const canvas = createTemporaryObject(canvasComponent, testCase,
                                             { width: data.width, height: data.height, widthMm: 152, heightMm: 102 })
        if (data.width > 0)
            tryCompare(canvas, "ready", true, 5000)
        compare(canvas.shows, data.shows)
        const item = findChild(canvas, data.item)
        verify(item)
        verify(item.visible)
        if (data.shows === "unavailable")
            compare(item.text, "Preview unavailable\n(Invalid dimensions)")
        if (data.shows === "painter") {
            // Three rebuilds after becoming ready, none of which repaints equal inputs.
            tryCompare(canvas, "renderChecks", 3, 3000)
            const painted = item.paintCount
            canvas.margins = { topMm: 2 }
            tryVerify(() => item.paintCount > painted, 3000)
        }
    }

    function test_aFailingPaintShowsTheSimplifiedPreviewForGood() {
        const canvas = createTemporaryObject(canvasComponent, testCase,
                                             { width: 400, height: 300, widthMm: 152, heightMm: 102,
                                               sizeName: "4x6", failPaint: true, strip: true,
                                               margins: { scalePixels: -20, offsetXPixels: 4 } })
        tryCompare(canvas, "error", true, 5000)
        tryVerify(() => findChild(canvas, "FallbackPreview") !== null, 3000)
        compare(findChild(canvas, "fallbackValues").text, "Scale: -20 px  |  X: 4 px  |  Y: 0 px")
        canvas.failPaint = false
        canvas.margins = { topMm: 1 }
        tryCompare(canvas, "renderChecks", 3, 3000)
        waitForRendering(canvas)
        compare(canvas.shows, "fallback")
        verify(findChild(canvas, "FallbackPreview") !== null)
    }
}
