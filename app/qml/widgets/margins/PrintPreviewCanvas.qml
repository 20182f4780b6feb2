import QtQuick
import QtQuick.Controls
import Velloway

// The to-scale preview of one print size with the margins being edited. Until the first
// frame is drawn it shows a loading note; a paint failure switches it for good to the
// simplified preview built from ordinary items.
Item {
    id: canvas

    objectName: "PrintPreviewCanvas"

    property real widthMm: 0
    property real heightMm: 0
    property string sizeName: ""
    property var margins: ({})
    property var dpi: [300, 300]
    property bool strip: false
    property bool safeZone: true
    // Tests: make every paint of the picture fail.
    property bool failPaint: false
    // Rebuilds after becoming ready, this far apart.
    property int renderCheckInterval: 100

    property bool ready: false
    property bool error: false
    property int renderChecks: 0

    readonly property string shows: !(width > 0) || !(height > 0) ? "unavailable"
                                  : width < 50 || height < 50 ? "icon"
                                  : !ready ? "loading"
                                  : error ? "fallback"
                                  : "painter"

    Label {
        objectName: "previewUnavailable"
        visible: canvas.shows === "unavailable"
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        color: "grey"
        text: "Preview unavailable\n(Invalid dimensions)"
    }

    MaterialIcon {
        objectName: "previewIcon"
        visible: canvas.shows === "icon"
        anchors.centerIn: parent
        name: "image"
        size: 20
        color: "grey"
    }

    Column {
        objectName: "previewLoading"
        visible: canvas.shows === "loading"
        anchors.centerIn: parent
        spacing: 8
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            padding: 0
            running: parent.visible
        }
        Label {
            text: "Loading preview..."
            color: "grey"
            font.pixelSize: 12
        }
    }

    Loader {
        objectName: "fallbackLoader"
        anchors.fill: parent
        active: canvas.shows === "fallback"
        sourceComponent: FallbackPreview {
            widthMm: canvas.widthMm
            heightMm: canvas.heightMm
            sizeName: canvas.sizeName
            margins: canvas.margins
            strip: canvas.strip
        }
    }

    Loader {
        id: painterLoader
        objectName: "painterLoader"
        // The edge labels reach a little past the box beside the paper.
        readonly property real sideRoom: 16
        anchors.fill: parent
        anchors.leftMargin: -sideRoom
        anchors.rightMargin: -sideRoom
        active: canvas.shows === "painter"
        sourceComponent: PreviewPaintItem {
            objectName: "previewPainter"
            sideRoom: painterLoader.sideRoom
            widthMm: canvas.widthMm
            heightMm: canvas.heightMm
            margins: canvas.margins
            dpi: canvas.dpi
            strip: canvas.strip
            safeZone: canvas.safeZone
            failPaint: canvas.failPaint
            // Reported after the frame with the grey error frame was drawn.
            onPaintFailed: {
                if (canvas.visible && !canvas.error)
                    canvas.error = true
            }
        }
    }

    // Ready once the first frame with the canvas in it has been drawn.
    Connections {
        target: canvas.Window.window
        enabled: !canvas.ready && canvas.visible
        function onFrameSwapped() {
            if (canvas.ready || !canvas.visible)
                return
            canvas.ready = true
            renderCheck.start()
        }
    }

    // Three more rebuilds after becoming ready; each repaints only what changed.
    Timer {
        id: renderCheck
        interval: canvas.renderCheckInterval
        onTriggered: {
            if (!canvas.visible || canvas.renderChecks >= 3)
                return
            canvas.renderChecks += 1
            if (canvas.renderChecks < 3)
                start()
        }
    }
}
