import QtQuick
import QtTest

// A warning a test expects, announced with ignoreWarning(), does not fail the run.
TestCase {
    name: "ExpectedWarnings"

    function test_announcedWarningPasses() {
        ignoreWarning("expected by the test")
        console.warn("expected by the test")
    }
}
