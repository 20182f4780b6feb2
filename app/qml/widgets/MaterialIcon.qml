import QtQuick
import Velloway

// One Material Icons glyph by its Material Design name ("print", "menu_open").
Text {
    id: icon

    property string name
    property real size: 24

    readonly property FontLoader loader: FontLoader { source: AppFonts.materialIcons }

    width: size
    height: size
    text: name.length > 0 ? Theme.glyph(name) : ""
    font.family: loader.name
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: Theme.text
}
