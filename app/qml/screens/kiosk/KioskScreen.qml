import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Velloway

// The guest kiosk, pushed full screen over the shell by the Kiosk Mode page. It shows the
// view of the backend's state (cross-fading over 500 ms when the view changes), the exit
// corner, the exit hint and the exit hold ring; its backend observes every pointer of the
// window and holds every rule. It pops itself after the right exit PIN.
Rectangle {
    id: page

    required property AppScope scope
    readonly property color accent: "#FF8800"
    readonly property KioskScreenBackend kiosk: backend

    objectName: "KioskScreen"
    color: "black"
    Material.theme: Material.Dark
    Material.accent: accent
    Material.primary: accent

    // Closes the page while it is the one shown.
    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    KioskScreenBackend {
        id: backend
        objectName: "kioskBackend"
        scope: page.scope
        window: page.Window.window
        onCloseRequested: page.close()
        onStateChanged: stage.show()
    }

    // ---- The views ----

    Component {
        id: idleView
        KioskIdleVideo {
            path: backend.idleVideoPath
        }
    }
    Component {
        id: slideshowView
        KioskSlideshow {
            photos: backend.photos
            interval: backend.slideshowInterval
            onTapped: backend.tapSlideshow()
        }
    }
    Component {
        id: galleryView
        KioskGallery {
            photos: backend.photos
            showBack: backend.slideshowEnabled
            onPhotoChosen: photoKey => backend.selectPhoto(photoKey)
            onBack: backend.galleryBack()
        }
    }
    Component {
        id: previewView
        KioskPhotoPreview {
            photo: backend.selectedPhoto
            onPrintRequested: backend.printSelected()
            onBack: backend.previewBack()
        }
    }

    // One view in its fade: in over 500 ms, and out over 500 ms when replaced.
    Component {
        id: slot
        Item {
            id: slotItem
            property Component view
            property string key
            width: stage.width
            height: stage.height
            opacity: 0
            Loader {
                anchors.fill: parent
                sourceComponent: slotItem.view
            }
            NumberAnimation on opacity { id: fadeIn; to: 1; duration: 500 }
            NumberAnimation {
                id: fadeOut
                target: slotItem
                property: "opacity"
                to: 0
                duration: 500
                onFinished: slotItem.destroy()
            }
            function leave() {
                enabled = false
                fadeIn.stop()
                fadeOut.start()
            }
        }
    }

    Item {
        id: stage
        objectName: "kioskStage"
        anchors.fill: parent
        // The press that wakes the kiosk only wakes it: the view it opens takes no input
        // until that press has ended. A view coming in takes none while it settles either,
        // so the second tap of a double tap lands on nothing.
        enabled: !backend.waking && !backend.settling

        property Item current: null

        function show() {
            const key = backend.viewKey
            if (current && current.key === key)
                return
            const state = backend.state
            const view = state === "idle" ? idleView
                       : state === "slideshow" ? slideshowView
                       : state === "gallery" ? galleryView : previewView
            if (current)
                current.leave()
            current = slot.createObject(stage, { view: view, key: key, objectName: "kioskView_" + state })
        }

        Component.onCompleted: show()
    }

    // ---- Exit ----

    // The exit hold ring: follows the fingers while two are held.
    component ExitHoldRing: Item {
        id: ring
        property real progress: 0
        width: 96
        height: 96

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.55)
        }
        Canvas {
            id: arc
            anchors.fill: parent
            anchors.margins: 6
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = width / 2 - 3
                ctx.lineWidth = 5
                ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.24)
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = page.accent
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * ring.progress)
                ctx.stroke()
            }
        }
        onProgressChanged: arc.requestPaint()
        MaterialIcon {
            anchors.centerIn: parent
            name: "lock_open"
            size: 28
            color: "white"
        }
    }

    ExitHoldRing {
        objectName: "_ExitHoldRing"
        z: 20
        visible: backend.holdShown && backend.holdProgress > 0
        x: backend.holdCentre.x - 48
        y: backend.holdCentre.y - 48
        progress: backend.holdProgress
    }

    // The exit corner: a long press asks for the PIN.
    Item {
        objectName: "exitCorner"
        z: 10
        width: 60
        height: 60
        anchors.top: parent.top
        anchors.right: parent.right
        TapHandler {
            onLongPressed: backend.exitCornerLongPressed()
        }
    }

    // The exit hint, until the first touch.
    Item {
        id: hint
        objectName: "exitHint"
        anchors.fill: parent
        z: 30
        opacity: backend.hintShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 450 } }

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.5)
        }

        Rectangle {
            width: 88
            height: 88
            anchors.top: parent.top
            anchors.right: parent.right
            color: Qt.rgba(1, 0.533, 0, 0.15)
            // The accent border on the top and right sides only.
            Rectangle { anchors.top: parent.top; width: parent.width; height: 4; color: page.accent }
            Rectangle { anchors.right: parent.right; width: 4; height: parent.height; color: page.accent }
            MaterialIcon {
                anchors.centerIn: parent
                name: "touch_app"
                size: 36
                color: page.accent
            }
        }
        Label {
            text: "Exit corner"
            color: page.accent
            font.pixelSize: 14
            font.bold: true
            anchors.top: parent.top
            anchors.topMargin: 96
            anchors.right: parent.right
            anchors.rightMargin: 14
        }

        Rectangle {
            anchors.centerIn: parent
            width: hintColumn.implicitWidth + 64
            height: hintColumn.implicitHeight + 56
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.8)
            border.color: Qt.rgba(1, 0.533, 0, 0.6)
            border.width: 1

            Column {
                id: hintColumn
                anchors.centerIn: parent
                spacing: 14

                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "lock_open"
                    size: 48
                    color: page.accent
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "To exit kiosk mode"
                    color: "white"
                    font.pixelSize: 28
                    font.bold: true
                }
                Row {
                    spacing: 12
                    MaterialIcon { name: "pan_tool"; size: 22; color: page.accent }
                    Label { text: "Hold two fingers anywhere for 3 seconds"; color: "white"; font.pointSize: 16 }
                }
                Row {
                    spacing: 12
                    MaterialIcon { name: "north_east"; size: 22; color: page.accent }
                    Label { text: "Or press & hold the top-right corner"; color: "white"; font.pointSize: 16 }
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "A PIN is required to exit"
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 14
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Touch anywhere to dismiss"
                    color: Qt.rgba(1, 1, 1, 0.5)
                    font.pixelSize: 12
                }
            }
        }
    }

    // The first load waits for the first frame.
    Connections {
        id: firstFrame
        target: page.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            backend.firstFrameDrawn()
        }
    }
}
