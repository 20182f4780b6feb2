import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Velloway

// The quick start guide: a card that walks a new operator through four steps (printer
// driver, test print, choose the printer, connect a capture device) and ends on a
// "Setup Complete!" card. It stores nothing; the page decides when it goes:
//
//   QuickStartGuide { scope: page.scope; completed: ...; onDismiss: ... }
//
// `dismiss` comes from "Skip setup" and from the completed card's close icon.
Card {
    id: guide

    required property AppScope scope
    // True shows the completed card; a change later moves the card, not the step.
    property bool completed: false
    readonly property alias backend: backend

    signal dismiss()

    objectName: "QuickStartGuide"
    padding: 0

    QuickStartGuideBackend {
        id: backend
        scope: guide.scope
        completedInput: guide.completed
    }

    component Paragraph: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: Theme.text
        textFormat: Text.PlainText
    }

    component StepHeader: RowLayout {
        id: header
        property string iconName
        property string title
        property string subtitle
        Layout.fillWidth: true
        spacing: 12
        Rectangle {
            implicitWidth: 44
            implicitHeight: 44
            radius: 22
            color: Qt.rgba(1, 0.53, 0, 0.12)
            MaterialIcon {
                anchors.centerIn: parent
                name: header.iconName
                color: Theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "stepTitle"
                Layout.fillWidth: true
                text: header.title
                font.pixelSize: 17
                font.bold: true
                wrapMode: Text.Wrap
                color: Theme.text
            }
            Label {
                Layout.fillWidth: true
                text: header.subtitle
                wrapMode: Text.Wrap
                color: Theme.secondaryText
            }
        }
    }

    // One way of connecting a capture device: icon, bold title, description, then the help
    // link, the warning and the tip when given.
    component ConnectionOption: Rectangle {
        id: option
        property color tint
        property string iconName
        property string title
        property string description
        property string helpText
        property string warning
        property string tip
        signal helpTapped()
        signal tipLinkTapped()
        Layout.fillWidth: true
        implicitHeight: optionRow.implicitHeight + 24
        radius: 8
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.07)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.4)
        RowLayout {
            id: optionRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: option.iconName
                color: option.tint
                size: 28
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "connectionTitle"
                    Layout.fillWidth: true
                    text: option.title
                    font.bold: true
                    wrapMode: Text.Wrap
                    color: Theme.text
                }
                Paragraph {
                    text: option.description
                    color: Theme.secondaryText
                }
                Label {
                    objectName: "connectionHelp"
                    visible: option.helpText.length > 0
                    text: option.helpText
                    font.underline: true
                    color: Theme.primary
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: option.helpTapped()
                    }
                }
                Rectangle {
                    visible: option.warning.length > 0
                    Layout.fillWidth: true
                    implicitHeight: warningText.implicitHeight + 16
                    radius: 6
                    color: "#FFF8E1"
                    border.color: "#FFC107"
                    Label {
                        id: warningText
                        x: 8
                        y: 8
                        width: parent.width - 16
                        text: "\u26A0\uFE0F " + option.warning
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: "#795548"
                    }
                }
                Rectangle {
                    visible: option.tip.length > 0
                    Layout.fillWidth: true
                    implicitHeight: tipText.implicitHeight + 12
                    radius: 6
                    color: "#E3F2FD"
                    Label {
                        id: tipText
                        objectName: "connectionTip"
                        x: 8
                        y: 6
                        width: parent.width - 16
                        text: option.tip
                        textFormat: Text.StyledText
                        linkColor: "#1565C0"
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: "#0D47A1"
                        onLinkActivated: option.tipLinkTapped()
                        HoverHandler { cursorShape: tipText.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                    }
                }
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        // ---- The steps ----
        ProgressBar {
            objectName: "guideProgress"
            visible: !backend.completed
            Layout.fillWidth: true
            value: backend.progress
        }

        ColumnLayout {
            objectName: "guideSteps"
            visible: !backend.completed
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                MaterialIcon {
                    name: "menu_book"
                    color: Theme.primary
                }
                Label {
                    text: "Quick Start"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    objectName: "stepText"
                    text: backend.stepText
                    color: Theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "skipSetupButton"
                    iconName: "close"
                    tip: "Skip setup"
                    onClicked: guide.dismiss()
                }
            }

            // Step 1: the printer driver.
            ColumnLayout {
                objectName: "step1"
                visible: backend.step === 1
                Layout.fillWidth: true
                spacing: 12
                StepHeader {
                    iconName: "download"
                    title: "Install Your Printer Driver"
                    subtitle: "This allows your computer to communicate with your printer"
                }
                Paragraph {
                    text: "Download and install the official driver from your printer's manufacturer. This is required before the Velloway can detect your printer."
                }
                Paragraph {
                    text: "Download driver for your printer:"
                    font.bold: true
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: backend.driverLinks
                        delegate: NetworkActionButton {
                            required property var modelData
                            objectName: "driverButton"
                            text: modelData.label
                            iconName: "open_in_new"
                            onClicked: backend.launchUrl(modelData.url)
                        }
                    }
                }
                HelpBox {
                    Layout.fillWidth: true
                    tint: "#2196F3"
                    iconName: "info"
                    text: "Already have your driver installed? Click Continue."
                }
            }

            // Step 2: a test print from the desktop.
            ColumnLayout {
                objectName: "step2"
                visible: backend.step === 2
                Layout.fillWidth: true
                spacing: 12
                StepHeader {
                    iconName: "print"
                    title: "Test Your Printer"
                    subtitle: "Make sure your computer can print to it"
                }
                Paragraph {
                    text: "Open any document or photo on your computer and print it using the normal print dialog. This confirms your printer driver is working correctly."
                }
                HelpBox {
                    Layout.fillWidth: true
                    tint: "#FFA000"
                    iconName: "lightbulb_outline"
                    Label {
                        objectName: "quickTest"
                        Layout.fillWidth: true
                        textFormat: Text.RichText
                        wrapMode: Text.Wrap
                        color: Theme.text
                        text: "<b>Quick test: </b>Open any image, press "
                              + "<span style=\"font-family:'monospace'; background-color:#E0E0E0\">&nbsp;Ctrl+P&nbsp;</span>"
                              + ", select your printer, and print."
                    }
                }
                HelpBox {
                    Layout.fillWidth: true
                    tint: "#FF9800"
                    iconName: "warning"
                    text: "If your printer doesn't appear in the print dialog, go back and install the driver first."
                }
            }

            // Step 3: choosing the printer on this page.
            ColumnLayout {
                objectName: "step3"
                visible: backend.step === 3
                Layout.fillWidth: true
                spacing: 12
                StepHeader {
                    iconName: "settings"
                    title: "Select Your Printer"
                    subtitle: "Choose which printer to use with Quillon"
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    text: "Select your printer from the list on the <b>Printers</b> page. We automatically configure common print sizes\u2014if something doesn't print correctly later, click the gear icon next to your printer to adjust."
                }
                HelpBox {
                    objectName: "printersWhereBox"
                    Layout.fillWidth: true
                    tint: "#2196F3"
                    iconName: "print"
                    text: "Your available printers are listed on the Printers page."
                }
            }

            // Step 4: connecting a capture device.
            ColumnLayout {
                objectName: "step4"
                visible: backend.step === 4
                Layout.fillWidth: true
                spacing: 12
                StepHeader {
                    iconName: "devices"
                    title: "Connect Your Device"
                    subtitle: "Link your iPad, iPhone, Mac, PC, or Android running Orvella"
                }
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    color: Theme.text
                    text: "Make sure <b>Orvella (v1.1.32+)</b> is running with an event active. Then connect using one of these methods:"
                }
                ConnectionOption {
                    objectName: "usbOption"
                    tint: "#4CAF50"
                    iconName: "usb"
                    title: "USB Cable (Recommended)"
                    description: "Connect your device and tap \"Trust\" when prompted."
                    helpText: "Not seeing \"Trust\"?"
                    tip: "Linux: Install <a href=\"usbmuxd\">usbmuxd</a> first (sudo apt install usbmuxd). Your iPad must be trusted when you connect it."
                    onHelpTapped: backend.launchUrl(backend.trustHelpUrl)
                    onTipLinkTapped: backend.launchUrl(backend.usbmuxdUrl)
                }
                ConnectionOption {
                    objectName: "wifiOption"
                    tint: "#2196F3"
                    iconName: "wifi"
                    title: "WiFi"
                    description: "Both devices must be on the same private WiFi network. Enable local network access in iOS Settings \u2192 Apps \u2192 Quillon."
                    warning: "Guest networks (hotels, venues, cafes) won't work\u2014they block device communication for security. Use your own mobile hotspot or portable router instead."
                }
                ConnectionOption {
                    objectName: "ethernetOption"
                    tint: "#9C27B0"
                    iconName: "cable"
                    title: "Ethernet"
                    description: "Connect your iPad to the network via Ethernet adapter. Works like WiFi but with a wired connection."
                }
            }

            // Back, the dots, Continue / Finish.
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextButton {
                    id: backButton
                    objectName: "backButton"
                    enabled: backend.backEnabled
                    onClicked: backend.prevStep()
                    contentItem: Row {
                        spacing: 4
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_left"
                            size: 20
                            color: Theme.primary
                            opacity: backButton.enabled ? 1 : 0.38
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Back"
                            color: Theme.primary
                            opacity: backButton.enabled ? 1 : 0.38
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                Row {
                    spacing: 6
                    Repeater {
                        model: backend.dots
                        delegate: Rectangle {
                            required property string modelData
                            objectName: "stepDot"
                            width: modelData === "current" ? 24 : 8
                            height: 8
                            radius: 4
                            color: modelData === "done" ? "#4CAF50" : modelData === "current" ? Theme.primary : "#BDBDBD"
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                NetworkActionButton {
                    objectName: "nextButton"
                    filled: true
                    text: backend.nextLabel
                    iconName: "chevron_right"
                    LayoutMirroring.enabled: true
                    LayoutMirroring.childrenInherit: true
                    onClicked: backend.nextStep()
                }
            }
        }

        // ---- The completed card ----
        RowLayout {
            objectName: "guideCompleted"
            visible: backend.completed
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 22
                color: "#4CAF50"
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "check"
                    color: "white"
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Setup Complete!"
                    font.pixelSize: 17
                    font.bold: true
                    color: Theme.text
                }
                Label {
                    text: "You're ready to start printing"
                    color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            TextButton {
                objectName: "reviewStepsButton"
                text: "Review steps"
                onClicked: backend.restartSetup()
            }
            IconButton {
                objectName: "completedCloseButton"
                iconName: "close"
                onClicked: guide.dismiss()
            }
        }
    }
}
