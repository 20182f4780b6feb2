import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// "Auto-Delete Photos": how long downloaded photos stay; follows changes made elsewhere.
Card {
    id: card

    required property SettingsPageBackend backend

    objectName: "autoDeleteCard"

    SettingRow {
        width: card.availableWidth
        iconName: "auto_delete"
        title: "Auto-Delete Photos"
        line: "Automatically remove downloaded photos after a set time to save disk space"
        ComboBox {
            objectName: "autoDeleteChoice"
            width: 140
            model: card.backend.autoDeleteNames
            currentIndex: card.backend.autoDeleteIndex
            onActivated: index => card.backend.setAutoDeleteIndex(index)
        }
    }
}
