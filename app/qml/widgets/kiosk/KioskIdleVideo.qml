import QtQuick
import Velloway

// The kiosk between guests: the idle video looping, fitted and centred on black, or
// without a video the white logo at 15 %. A video that cannot be played leaves black.
Rectangle {
    id: idle

    property string path

    objectName: "KioskIdleVideo"
    color: "black"

    KioskVideoSurface {
        id: surface
        objectName: "idleVideoSurface"
        anchors.fill: parent
        path: idle.path
    }

    Image {
        objectName: "idleLogo"
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.5, 640)
        height: Math.min(parent.height * 0.5, 360)
        visible: idle.path.length === 0
        source: visible ? KioskAssets.logo : ""
        fillMode: Image.PreserveAspectFit
        opacity: 0.15
        asynchronous: true
    }
}
