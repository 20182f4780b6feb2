import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    title: "Velloway"
    x: 10
    y: 10
    width: 1280
    height: 720
    // The host shows the window once the first frame is ready.
    visible: false
    Material.theme: Material.System

    Label {
        anchors.centerIn: parent
        text: "Velloway"
        font.pixelSize: 32
    }
}
