import QtQuick
import QtTest

// Passes on its own; the warning it causes must fail the run.
TestCase {
    name: "WarningInTest"

    function test_bindingWarning() {
        const before = warningLog.lines().length
        const item = Qt.createQmlObject("import QtQuick; Item { width: undefinedName.width }", this)
        verify(item)
        // A test that looks sees it at once, too.
        verify(warningLog.lines().length > before, "the warning is in the log")
    }
}
