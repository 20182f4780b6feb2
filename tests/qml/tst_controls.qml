import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The shared controls: the page bar, the contact icon, the debouncer, the width cap, and
// the dialogs that flows await (through a real app scope's dialog service).
TestCase {
    id: testCase
    name: "Controls"
    width: 1000
    height: 700
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: barComponent
        PaginationBar { width: 800 }
    }
    Component {
        id: eyeComponent
        ContactEyeIcon {}
    }
    Component {
        id: debouncerComponent
        Debouncer { milliseconds: 100 }
    }
    Component {
        id: limitComponent
        LimitWidth {
            width: 900
            Rectangle { objectName: "content"; width: parent.width; height: 10 }
        }
    }
    Component {
        id: appComponent
        VellowayApp { width: 1000; height: 700 }
    }
    SignalSpy {
        id: changes
        signalName: "change"
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
        changes.clear()
    }

    function startApp() {
        shellFixture.freshStores()
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        return createTemporaryObject(appComponent, testCase, { scope: scope })
    }

    function test_anEmptyListHasNoPagesAndNoWayToMove() {
        const bar = createTemporaryObject(barComponent, testCase, { total: 0, page: 0, pageSize: 10 })
        compare(findChild(bar, "previousPage").enabled, false)
        compare(findChild(bar, "nextPage").enabled, false)
        compare(findChild(bar, "page_0"), null)
    }

    function test_thePageBarReportsEveryChoice() {
        const bar = createTemporaryObject(barComponent, testCase, { total: 95, page: 9, pageSize: 10 })
        changes.target = bar
        compare(findChild(bar, "nextPage").enabled, false)
        const current = findChild(bar, "page_9")
        verify(current)
        compare(current.highlighted, true)
        compare(findChild(bar, "page_4").highlighted, false)
        // 1 … 5 6 7 8 9 10
        compare(findChild(bar, "page_3"), null)

        findChild(bar, "pageSize").activated(2) // 50 per page
        compare(changes.count, 1)
        compare(changes.signalArguments[0][0], 1)
        compare(changes.signalArguments[0][1], 50)

        mouseClick(findChild(bar, "page_5"))
        compare(changes.signalArguments[1][0], 5)
        compare(changes.signalArguments[1][1], 10)
        mouseClick(findChild(bar, "previousPage"))
        compare(changes.signalArguments[2][0], 8)
    }

    function test_theContactIconShowsOnlyInDebugMode() {
        const eye = createTemporaryObject(eyeComponent, testCase, { phones: ["+1 555 0100"], emails: [], iconSize: 18, debugMode: true })
        compare(eye.visible, true)
        compare(eye.tooltip, "\u{1F4DE} +1 555 0100")
        compare(eye.tooltip.split("\n").length, 1)
        eye.debugMode = false
        compare(eye.visible, false)
        const empty = createTemporaryObject(eyeComponent, testCase, { debugMode: true })
        compare(empty.visible, false)
    }

    function test_theDebouncerRunsTheLastActionOnce() {
        const debouncer = createTemporaryObject(debouncerComponent, testCase)
        let ran = []
        debouncer.run(() => ran.push(1))
        debouncer.run(() => ran.push(2))
        debouncer.run(() => ran.push(3))
        tryVerify(() => ran.length > 0, 2000)
        wait(250)
        compare(ran, [3])
    }

    function test_limitWidthCapsItsContent_data() {
        return [
            { tag: "scale", kind: LimitWidth.Scale, factor: 0.5, expected: testCase.width * 0.5 },
            { tag: "pixels", kind: LimitWidth.Pixels, factor: 600, expected: 600 },
            { tag: "narrower than the cap", kind: LimitWidth.Pixels, factor: 2000, expected: 900 }
        ]
    }

    function test_limitWidthCapsItsContent(data) {
        const limit = createTemporaryObject(limitComponent, testCase, { kind: data.kind, factor: data.factor })
        const content = findChild(limit, "content")
        compare(content.width, data.expected)
        compare(content.mapToItem(limit, 0, 0).x, (900 - data.expected) / 2)
    }

    function test_deleteConfirmation_data() {
        return [
            { tag: "Delete", button: "deleteButton", answer: true },
            { tag: "Cancel", button: "cancelButton", answer: false },
            { tag: "a click outside", button: "", answer: false }
        ]
    }

    function test_deleteConfirmation(data) {
        const app = startApp()
        shellFixture.askConfirmDelete(scope)
        tryVerify(() => findChild(app, "confirmDeleteDialog") !== null, 3000)
        const dialog = findChild(app, "confirmDeleteDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Delete?")
        if (data.button.length > 0)
            mouseClick(findChild(dialog.footer, data.button))
        else
            mouseClick(app, 10, 10)
        tryCompare(shellFixture, "lastAnswer", data.answer, 3000)
    }

    function test_theLoadingDialogCoversTheWindowUntilTheTaskEnds() {
        const app = startApp()
        shellFixture.runLoading(scope, 600)
        const loading = findChild(app, "loadingDialog")
        tryCompare(loading, "visible", true, 2000)
        keyClick(Qt.Key_Escape)
        mouseClick(app, 10, 10)
        compare(loading.visible, true)
        tryCompare(loading, "visible", false, 5000)
        compare(shellFixture.lastAnswer, 600)
    }
}
