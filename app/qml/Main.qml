import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// The station's window. It comes up at once and shows the app as soon as start-up has
// made every controller.
ApplicationWindow {
    id: root

    required property AppScope scope

    objectName: "mainWindow"
    title: "Velloway"
    x: 10
    y: 10
    width: 1280
    height: 720
    // The host shows the window once the first frame is ready.
    visible: false
    color: Theme.pageBackground

    // Set here once: every page and every dialog (popups take their style from the
    // window) shows the station's orange; the guest kiosk sets its own dark theme.
    Material.theme: Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.foreground: Theme.text

    Loader {
        id: app
        objectName: "app"
        anchors.fill: parent
        active: root.scope.ready
        sourceComponent: VellowayApp {
            scope: root.scope
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 12
        visible: !root.scope.ready

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.scope.startError.length === 0
            visible: running
        }
        Label {
            objectName: "startError"
            width: parent.width
            visible: root.scope.startError.length > 0
            text: "Velloway could not start:\n" + root.scope.startError
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: Theme.error
        }
    }
}
