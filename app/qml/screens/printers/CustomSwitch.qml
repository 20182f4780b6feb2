import QtQuick
import Velloway

// The size list's small switch: a 36 x 20 track with round ends, in the given colour when
// on and the outline colour when off, and a white knob with a light shadow that slides to
// the right end when on. A tap reports toggled(); the owner decides the new value.
Item {
    id: control

    property bool checked: false
    property color activeColor: Theme.primary

    signal toggled()

    objectName: "_CustomSwitch"
    implicitWidth: 36
    implicitHeight: 20

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? control.activeColor : "#D7C3B7"
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Rectangle {
        x: knob.x
        y: knob.y + 1
        width: knob.width
        height: knob.height
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        id: knob
        x: control.checked ? control.width - width - 2 : 2
        y: 2
        width: 16
        height: 16
        radius: 8
        color: "white"
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: control.toggled()
    }
}
