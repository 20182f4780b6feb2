import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Velloway

TestCase {
    id: testCase
    name: "Smoke"

    Component {
        id: mainWindow
        Main {}
    }

    Component {
        id: button
        Button {
            text: "Print"
            Material.accent: Material.Teal
        }
    }

    function test_appModuleLoads() {
        shellFixture.freshStores()
        const scope = shellFixture.startScope()
        const window = createTemporaryObject(mainWindow, null, { scope: scope })
        verify(window)
        compare(window.title, "Velloway")
        compare(window.width, 1280)
        compare(window.height, 720)
        // The app comes in once start-up is done.
        tryCompare(scope, "ready", true, 20000)
        tryVerify(() => findChild(window.contentItem, "sidebarShell") !== null, 5000)
        window.destroy()
        shellFixture.stopScope(scope)
    }

    function test_materialControl() {
        const control = createTemporaryObject(button, testCase)
        verify(control)
        compare(control.text, "Print")
        compare(control.Material.accent, Material.color(Material.Teal))
        // The runner selects the Material style: its buttons carry 6 px insets around a
        // background of the style's button height.
        compare(control.topInset, 6)
        compare(control.implicitHeight, control.Material.buttonHeight + 12)
    }
}
