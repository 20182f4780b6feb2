import QtQuick

// Guide lines over the pass: quarters in faint grey, the centre lines in blue. They take
// no taps. The quarter lines are hairlines one pixel wide, on whole pixels: a line half a
// pixel wide covers no pixel's centre and is mostly not drawn at all.
Item {
    id: guides

    enabled: false

    Repeater {
        model: [0.25, 0.75]
        delegate: Item {
            required property real modelData
            Rectangle {
                objectName: "quarterGuideV"
                x: Math.floor(guides.width * modelData)
                width: 1
                height: guides.height
                color: "#30000000"
            }
            Rectangle {
                objectName: "quarterGuideH"
                y: Math.floor(guides.height * modelData)
                height: 1
                width: guides.width
                color: "#30000000"
            }
        }
    }
    Rectangle { x: guides.width / 2 - 0.5; width: 1; height: guides.height; color: "#600288D1" }
    Rectangle { y: guides.height / 2 - 0.5; height: 1; width: guides.width; color: "#600288D1" }
}
