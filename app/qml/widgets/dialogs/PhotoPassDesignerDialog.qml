import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// "Photo Pass Designer": the full-screen editor of the pass design. It answers the saved
// design ("Save") or nothing (the close button); a tap outside or Escape does not close it.
ServiceDialog {
    id: dialog

    property AppScope scope

    objectName: "photoPassDesignerDialog"
    width: windowWidth
    height: windowHeight
    padding: 0
    topPadding: 0
    bottomPadding: 0
    closePolicy: Popup.NoAutoClose

    PassDesignerBackend {
        id: backend
        objectName: "designerBackend"
        scope: dialog.scope
    }
    Connections {
        target: backend
        function onCloseRequested(result) { dialog.finish(result) }
    }

    contentItem: ColumnLayout {
        spacing: 0

        // 1. Title bar.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.primary

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 4

                IconButton {
                    objectName: "designerClose"
                    iconName: "close"
                    iconColor: Theme.textOnPrimary
                    onClicked: dialog.finish(null)
                }
                Label {
                    text: "Photo Pass Designer"
                    color: Theme.textOnPrimary
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                Repeater {
                    model: [
                        { name: "templatesAction", text: "Templates", act: () => backend.showTemplates() },
                        { name: "exportAction", text: "Export", act: () => backend.exportTemplate() },
                        { name: "importAction", text: "Import", act: () => backend.importTemplate() },
                        { name: "saveAction", text: "Save", act: () => backend.save() }
                    ]
                    delegate: Button {
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.text
                        flat: true
                        font.capitalization: Font.MixedCase
                        Material.foreground: Theme.textOnPrimary
                        onClicked: modelData.act()
                    }
                }
            }
        }

        // 2. Toolbar.
        Flow {
            id: toolbar
            objectName: "designerToolbar"
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 12

            RowLayout {
                spacing: 6
                Label { text: "Printer" }
                ComboBox {
                    objectName: "printerField"
                    Layout.preferredWidth: 200
                    model: backend.printerNames
                    currentIndex: backend.printerIndex
                    onActivated: (index) => backend.choosePrinter(textAt(index))
                }
            }
            RowLayout {
                spacing: 6
                Label { text: "Size" }
                // At least 160 wide, and as wide as its longest name: no size is cut.
                ComboBox {
                    objectName: "sizeField"
                    visible: !backend.loadingSizes
                    implicitContentWidthPolicy: ComboBox.WidestText
                    Layout.preferredWidth: Math.max(160, implicitWidth)
                    Layout.maximumWidth: Math.max(160, toolbar.width - 80)
                    model: backend.sizes
                    textRole: "name"
                    valueRole: "code"
                    currentIndex: backend.sizeIndex
                    onActivated: backend.chooseSize(currentValue)
                }
                BusyIndicator {
                    objectName: "sizeSpinner"
                    visible: backend.loadingSizes
                    running: visible
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                }
            }
            RowLayout {
                spacing: 6
                Label { text: "Mode" }
                ComboBox {
                    objectName: "modeField"
                    Layout.preferredWidth: 110
                    model: [{ text: "Normal", value: "normal" }, { text: "Strip", value: "strip" }]
                    textRole: "text"
                    valueRole: "value"
                    currentIndex: backend.printMode === "strip" ? 1 : 0
                    onActivated: backend.setPrintMode(currentValue)
                }
            }
            RowLayout {
                spacing: 2
                Button {
                    objectName: "backgroundButton"
                    text: backend.hasBackgroundImage ? "Change BG" : "Upload BG"
                    font.capitalization: Font.MixedCase
                    onClicked: backend.pickBackground()
                }
                IconButton {
                    objectName: "removeBackground"
                    visible: backend.hasBackgroundImage
                    iconName: "close"
                    iconSize: 18
                    tip: "Remove bg"
                    onClicked: backend.removeBackground()
                }
            }
            ColorSwatch {
                objectName: "backgroundColorSwatch"
                swatchColor: backend.backgroundColor
                tip: "BG color"
                onPicked: backend.pickBackgroundColor()
            }
            RowLayout {
                spacing: 4
                Label { text: "Paid:" }
                Switch {
                    objectName: "paidSwitch"
                    checked: backend.defaultPaid
                    onToggled: backend.defaultPaid = checked
                }
            }
            IconButton {
                objectName: "guidesToggle"
                iconName: backend.showGuides ? "grid_on" : "grid_off"
                iconColor: backend.showGuides ? "#1E88E5" : "grey"
                tip: backend.showGuides ? "Hide guides" : "Show guides"
                onClicked: backend.toggleGuides()
            }
        }

        // 3. Canvas, rule, sidebar.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                id: canvasField
                objectName: "canvasField"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "#EEEEEE"

                function layout() { backend.layoutCanvas(width - 48, height - 48) }
                onWidthChanged: layout()
                onHeightChanged: layout()
                Component.onCompleted: layout()

                // A tap beside every box clears the selection.
                MouseArea {
                    anchors.fill: parent
                    onClicked: backend.clearSelection()
                }

                PassCanvas {
                    id: canvas
                    anchors.centerIn: parent
                    designer: backend
                }
            }
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: Theme.dividerLine
            }
            PassDesignerSidebar {
                Layout.fillHeight: true
                Layout.preferredWidth: 280
                designer: backend
            }
        }

        // 4. Hint.
        Label {
            Layout.fillWidth: true
            Layout.margins: 6
            horizontalAlignment: Text.AlignHCenter
            text: "Drag to move · Blue corners to resize · Orange circle to rotate"
            color: Theme.secondaryText
            font.pixelSize: 12
        }
    }
}
