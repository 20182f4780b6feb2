import QtQuick
import QtTest

// A warning a test expects, announced with ignoreWarning(), does not fail the run.
TestCase {
    name: "ExpectedWarnings"

    function test_announcedWarningPasses() {
        const before = warningLog.lines().length
        ignoreWarning("expected by the test")
        console.warn("expected by the test")
        compare(warningLog.lines().length, before, "an announced warning is not one the run counts")
    }
}
