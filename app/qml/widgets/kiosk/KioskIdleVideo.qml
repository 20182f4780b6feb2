import QtQuick
import Velloway

// The kiosk between guests: the idle video looping, fitted and centred on black, or
// without one the station's white logo at 15 % on black. A video that cannot be played
// shows that same view (a black screen looks broken to guests).
Rectangle {
    id: idle

    property string path
    readonly property bool logoShown: idle.path.length === 0 || surface.failed

    objectName: "KioskIdleVideo"
    color: "black"

    KioskVideoSurface {
        id: surface
        objectName: "idleVideoSurface"
        anchors.fill: parent
        visible: !idle.logoShown
        path: idle.path
    }

    Image {
        objectName: "idleLogo"
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.5, 960)
        height: Math.min(parent.height * 0.5, 320)
        visible: idle.logoShown
        source: visible ? KioskAssets.logo : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        opacity: 0.15
        asynchronous: true
    }
}
