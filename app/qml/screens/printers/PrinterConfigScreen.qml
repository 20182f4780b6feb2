import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// One printer's print setup, a full page over the shell: the sizes per mode, each size's
// printer settings and margins, the rotation flags; "Save All" (or Ctrl+S) stores it all
// at once, "Discard" drops the edits, and leaving with unsaved edits asks first.
// Pushed by the printers list's gear with the row's printer; it pops itself.
FocusScope {
    id: page

    required property AppScope scope
    required property var printer
    readonly property alias backend: configBackend

    objectName: "PrinterConfigScreen"
    focus: true

    PrinterConfigBackend {
        id: configBackend
        scope: page.scope
        printer: page.printer
        onCloseRequested: {
            const view = page.StackView.view
            if (view && page.StackView.index > 0)
                view.pop(view.get(page.StackView.index - 1, StackView.DontLoad))
        }
    }

    // Ctrl+S saves in every state while the page has the focus (it takes it on opening).
    Keys.onPressed: event => {
        if (event.key === Qt.Key_S && (event.modifiers & Qt.ControlModifier)) {
            configBackend.save()
            event.accepted = true
        }
    }
    Component.onCompleted: forceActiveFocus()
    StackView.onActivated: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    // Taps on the page's background give the focus back to it, so Ctrl+S keeps working.
    MouseArea {
        anchors.fill: parent
        onPressed: mouse => {
            page.forceActiveFocus()
            mouse.accepted = false
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The app bar, on the primary colour.
        Rectangle {
            objectName: "configAppBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.primary

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 12

                IconLabelButton {
                    objectName: "backButton"
                    look: "text"
                    tint: Theme.textOnPrimary
                    iconName: "arrow_back"
                    text: "Back to Settings"
                    onClicked: configBackend.requestClose()
                }
                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 24
                    color: Qt.rgba(1, 1, 1, 0.5)
                }
                Label {
                    objectName: "printerTitle"
                    // Its whole name when there is room, cut with an ellipsis when not.
                    Layout.preferredWidth: implicitWidth
                    Layout.minimumWidth: Math.min(implicitWidth, 60)
                    text: configBackend.printerName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.textOnPrimary
                }
                Rectangle {
                    objectName: "statusBadge"
                    implicitWidth: badgeRow.implicitWidth + 20
                    implicitHeight: 24
                    radius: 12
                    color: "white"

                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: configBackend.statusDot === "green" ? "#4CAF50"
                                 : configBackend.statusDot === "blue" ? "#2196F3" : "#F44336"
                        }
                        Label {
                            objectName: "statusText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: configBackend.statusText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.text
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "resetButton"
                    visible: configBackend.debugMode
                    iconName: "cloud_download"
                    iconColor: Theme.textOnPrimary
                    tip: "Reset to CDN Defaults (Debug)"
                    onClicked: configBackend.resetToRemoteDefaults()
                }
            }
        }

        Item {
            objectName: "configBody"
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "loadingIndicator"
                anchors.centerIn: parent
                visible: configBackend.isLoading
                running: visible
            }

            ColumnLayout {
                objectName: "loadErrorState"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                visible: !configBackend.isLoading && configBackend.loadError.length > 0
                spacing: 12

                MaterialIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "error_outline"
                    size: 48
                    color: Theme.error
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "Unable to Load Printer Configuration"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "loadErrorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: configBackend.loadError
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                IconLabelButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    look: "outlined"
                    iconName: "refresh"
                    text: "Retry"
                    onClicked: configBackend.retry()
                }
            }

            LimitWidth {
                objectName: "configContent"
                anchors.fill: parent
                anchors.margins: 16
                kind: LimitWidth.Scale
                factor: 0.9166667
                visible: !configBackend.isLoading && configBackend.loadError.length === 0

                Card {
                    width: parent.width
                    height: parent.height
                    padding: 0

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0

                        RowLayout {
                            id: panes
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            spacing: 0

                            SizeListPanel {
                                // A layout fills its row unless told otherwise.
                                Layout.fillWidth: false
                                Layout.preferredWidth: configBackend.listWidth(panes.width)
                                Layout.maximumWidth: Layout.preferredWidth
                                Layout.fillHeight: true
                                backend: configBackend
                            }
                            Rectangle {
                                Layout.preferredWidth: 1
                                Layout.fillHeight: true
                                color: Theme.dividerLine
                            }
                            Item {
                                Layout.fillWidth: true
                                Layout.fillHeight: true

                                Label {
                                    objectName: "selectSizeHint"
                                    anchors.centerIn: parent
                                    visible: !configBackend.hasSelectedSize
                                    text: "Select a size to configure"
                                    color: Theme.secondaryText
                                }
                                SizeConfigPanel {
                                    anchors.fill: parent
                                    visible: configBackend.hasSelectedSize
                                    backend: configBackend
                                }
                            }
                        }

                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: Theme.dividerLine
                        }

                        Loader {
                            id: footer
                            objectName: "footer"
                            Layout.fillWidth: true
                            Layout.preferredHeight: item ? item.implicitHeight : 0
                            readonly property bool wide: configBackend.isWideFooter(width)
                            sourceComponent: wide ? wideFooter : narrowFooter
                        }
                    }
                }
            }
        }
    }

    // What both footers show.
    component ImportButton: IconLabelButton {
        required property PrinterConfigBackend backend
        objectName: "importButton"
        look: "outlined"
        iconName: "download"
        text: "Import"
        onClicked: backend.importFile()
    }
    component ExportButton: IconLabelButton {
        required property PrinterConfigBackend backend
        objectName: "exportButton"
        look: "outlined"
        iconName: "upload"
        text: "Export"
        onClicked: backend.exportFile()
    }
    component SaveButton: IconLabelButton {
        required property PrinterConfigBackend backend
        objectName: "saveAllButton"
        look: "filled"
        text: "Save All"
        enabled: backend.hasUnsavedChanges
        onClicked: backend.save()
    }
    component DiscardButton: IconLabelButton {
        required property PrinterConfigBackend backend
        objectName: "discardButton"
        look: "outlined"
        text: "Discard"
        enabled: backend.hasUnsavedChanges
        onClicked: backend.discard()
    }
    component RotationSwitch: RowLayout {
        id: rotation
        property string label
        property string tip
        property bool checked
        signal toggled(bool on)
        spacing: 4
        Label {
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth) // rounded up: a width rounded down elides the text
            text: rotation.label
            elide: Text.ElideRight
            color: Theme.text
            HoverHandler { id: hover }
            ToolTip.visible: rotation.tip.length > 0 && hover.hovered
            ToolTip.text: rotation.tip
            ToolTip.delay: 500
        }
        Switch {
            objectName: "switch"
            checked: rotation.checked
            onToggled: rotation.toggled(checked)
        }
    }
    component ChangeDot: Rectangle {
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: Theme.primary
    }

    Component {
        id: wideFooter
        RowLayout {
            objectName: "wideFooter"
            implicitHeight: 64
            spacing: 12

            Item { Layout.preferredWidth: 4 }
            ImportButton { backend: configBackend }
            ExportButton { backend: configBackend }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.preferredHeight: 24
                color: Theme.dividerLine
            }
            RotationSwitch {
                objectName: "rotateLandscape"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                label: "Auto-Rotate to Portrait"
                tip: "Auto-rotate landscape photos to portrait before printing.\nRequired for some printers (e.g., DNP QW410)."
                checked: configBackend.rotateLandscape
                onToggled: on => configBackend.rotateLandscape = on
            }
            RotationSwitch {
                objectName: "rotatePortrait"
                Layout.fillWidth: true
                Layout.maximumWidth: Math.ceil(implicitWidth)
                label: "Auto-Rotate to Landscape"
                tip: "Auto-rotate portrait photos to landscape before printing.\nRequired for some printers (e.g., DNP DS-RX1)."
                checked: configBackend.rotatePortrait
                onToggled: on => configBackend.rotatePortrait = on
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "changeState"
                spacing: 6
                ChangeDot {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: configBackend.hasUnsavedChanges
                }
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !configBackend.hasUnsavedChanges
                    name: "check_circle"
                    size: 18
                    color: "#4CAF50"
                }
                Label {
                    objectName: "changeText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: configBackend.hasUnsavedChanges ? configBackend.wideChangeText : "No changes"
                    color: Theme.secondaryText
                }
            }
            SaveButton { backend: configBackend }
            DiscardButton { backend: configBackend }
            Item { Layout.preferredWidth: 4 }
        }
    }

    Component {
        id: narrowFooter
        ColumnLayout {
            objectName: "narrowFooter"
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 8
                spacing: 8
                ImportButton { backend: configBackend }
                ExportButton { backend: configBackend }
                Item { Layout.fillWidth: true }
                ChangeDot { visible: configBackend.hasUnsavedChanges }
                Label {
                    objectName: "changeText"
                    visible: configBackend.hasUnsavedChanges
                    text: configBackend.narrowChangeText
                    color: Theme.secondaryText
                }
            }
            RotationSwitch {
                objectName: "rotateLandscape"
                Layout.leftMargin: 12
                label: "Auto-Rotate to Portrait"
                checked: configBackend.rotateLandscape
                onToggled: on => configBackend.rotateLandscape = on
            }
            RotationSwitch {
                objectName: "rotatePortrait"
                Layout.leftMargin: 12
                label: "Auto-Rotate to Landscape"
                checked: configBackend.rotatePortrait
                onToggled: on => configBackend.rotatePortrait = on
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: 12
                Layout.bottomMargin: 8
                spacing: 8
                SaveButton { backend: configBackend }
                DiscardButton { backend: configBackend }
            }
        }
    }
}
