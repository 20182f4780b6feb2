import QtQuick
import QtTest

// The binding warns while the file loads, before any test function runs.
TestCase {
    name: "WarningOnLoad"
    property int broken: missingObject.value

    function test_nothing() {
        verify(true)
    }
}
