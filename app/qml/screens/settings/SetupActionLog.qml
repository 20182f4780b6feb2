import QtQuick
import QtQuick.Controls
import Velloway

// The log of the last set-up action: selectable monospace text in a box that grows up to
// 240 px and then scrolls. Takes no space while there is nothing to show.
Card {
    id: log

    property string text

    objectName: "_ActionLog"
    visible: text.length > 0

    ScrollView {
        width: parent.width
        height: Math.min(240, logText.implicitHeight)
        clip: true
        TextArea {
            id: logText
            objectName: "actionLogText"
            text: log.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            background: null
            padding: 0
        }
    }
}
