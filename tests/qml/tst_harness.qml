import QtQuick
import QtTest

TestCase {
    name: "Harness"

    function test_fakesReachTheEngine() {
        verify(typeof harnessProbe !== "undefined")
        compare(harnessProbe.runner, "test_qml")
    }
}
