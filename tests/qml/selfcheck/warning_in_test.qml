import QtQuick
import QtTest

// Passes on its own; the warning it causes must fail the run.
TestCase {
    name: "WarningInTest"

    function test_bindingWarning() {
        const item = Qt.createQmlObject("import QtQuick; Item { width: undefinedName.width }", this)
        verify(item)
    }
}
