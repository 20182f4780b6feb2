import QtQuick
import Velloway

// One photo at a time on black, breathing between 95 and 100 % over each interval, with a
// 1200 ms cross-fade to the next one every interval (at least 1 s) and drifting dots over
// it. The next photo decodes ahead, so a cross-fade starts with its picture ready; a photo
// that cannot be read shows black. A tap anywhere calls `tapped`.
Rectangle {
    id: slideshow

    property KioskPhotoListModel photos
    property int interval: 5
    // Advances whose picture was not decoded yet when its cross-fade was due.
    property int decodeWaits: 0
    property int crossFades: 0
    readonly property KioskSlideshowState slideState: slides
    readonly property real margin: Math.min(width, height) * 0.03
    readonly property size decodeSize: Qt.size(Math.max(1, Math.round(width - 2 * margin)),
                                               Math.max(1, Math.round(height - 2 * margin)))
    property real breath: 0.95

    signal tapped()

    objectName: "KioskSlideshow"
    color: "black"

    KioskSlideshowState {
        id: slides
        photos: slideshow.photos
        interval: slideshow.interval
        // One handler for the photo and the one after it, in this order: the new frame
        // takes the picture decoded ahead before the preloader lets it go (a picture let go
        // while still decoding is dropped, and the frame would decode it again).
        onCurrentChanged: frames.show()
        onIntervalMsChanged: breathing.restart()
    }

    SequentialAnimation on breath {
        id: breathing
        loops: Animation.Infinite
        NumberAnimation { from: 0.95; to: 1.0; duration: slides.intervalMs; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.0; to: 0.95; duration: slides.intervalMs; easing.type: Easing.InOutQuad }
    }

    Component {
        id: frameComponent
        Item {
            id: frame
            property string key
            property string path
            property bool fading: false
            readonly property bool decoded: picture.status === Image.Ready || picture.status === Image.Error
            width: frames.width
            height: frames.height
            opacity: 0

            Image {
                id: picture
                anchors.fill: parent
                anchors.margins: slideshow.margin
                source: frame.path.length > 0 ? Thumbnails.url(frame.path) : ""
                sourceSize: slideshow.decodeSize
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                scale: slideshow.breath
                smooth: true
            }
            NumberAnimation {
                id: fadeIn
                target: frame
                property: "opacity"
                from: 0
                to: 1
                duration: 1200
                onFinished: frames.settle(frame)
            }
            onDecodedChanged: start()
            // The cross-fade starts once, with the picture decoded (or unreadable: black).
            function start() {
                if (!decoded || fading)
                    return
                fading = true
                slideshow.crossFades += 1
                fadeIn.start()
            }
        }
    }

    Item {
        id: frames
        objectName: "slideshowFrames"
        anchors.fill: parent

        // Frames from the oldest to the newest (the newest on top).
        property var stack: []

        function show() {
            const key = slides.currentKey
            const newest = stack.length > 0 ? stack[stack.length - 1] : null
            if (key.length === 0) {
                for (const item of stack)
                    item.destroy()
                stack = []
            } else if (!newest || newest.key !== key) {
                const frame = frameComponent.createObject(frames, { key: key, path: slides.currentPath })
                stack.push(frame)
                if (!frame.decoded)
                    slideshow.decodeWaits += 1
                frame.start()
            }
            preloader.follow()
        }
        // A frame has faded in: the frames under it go.
        function settle(frame) {
            const at = stack.indexOf(frame)
            if (at <= 0)
                return
            for (let i = 0; i < at; ++i)
                stack[i].destroy()
            stack = stack.slice(at)
        }

        Component.onCompleted: show()
    }

    // The next photo, decoded ahead into the image cache. It moves on only once the frame
    // of the photo it held has taken that picture, so the picture is never let go (and
    // dropped from the cache) in between.
    Image {
        id: preloader
        objectName: "nextPhoto"
        visible: false
        sourceSize: slideshow.decodeSize
        asynchronous: true
        // The image cache keys a picture by its fill mode too: the frame's, or the frame
        // decodes the photo again.
        fillMode: Image.PreserveAspectFit
        function follow() {
            source = slides.count > 1 && slides.nextPath.length > 0 ? Thumbnails.url(slides.nextPath) : ""
        }
        Component.onCompleted: follow()
    }

    // Drifting dots over the photo; touches go through them.
    Item {
        anchors.fill: parent
        KioskBokehModel {
            id: bokeh
            fieldWidth: slideshow.width
            fieldHeight: slideshow.height
        }
        Repeater {
            model: bokeh
            delegate: Item {
                required property real px
                required property real py
                required property real radius
                required property real dotOpacity
                x: px - radius
                y: py - radius
                width: 2 * radius
                height: 2 * radius
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, dotOpacity * 0.5)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width * 0.6
                    height: width
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, dotOpacity)
                }
            }
        }
        FrameAnimation {
            running: slideshow.visible
            onTriggered: bokeh.advance(frameTime)
        }
    }

    TapHandler {
        onTapped: slideshow.tapped()
    }
}
