import QtQuick

// Guide lines over the pass: quarters in faint grey, the centre lines in blue. They take
// no taps.
Item {
    id: guides

    enabled: false

    Repeater {
        model: [0.25, 0.75]
        delegate: Item {
            required property real modelData
            Rectangle { x: guides.width * modelData; width: 0.5; height: guides.height; color: "#30000000" }
            Rectangle { y: guides.height * modelData; height: 0.5; width: guides.width; color: "#30000000" }
        }
    }
    Rectangle { x: guides.width / 2 - 0.5; width: 1; height: guides.height; color: "#600288D1" }
    Rectangle { y: guides.height / 2 - 0.5; height: 1; width: guides.width; color: "#600288D1" }
}
