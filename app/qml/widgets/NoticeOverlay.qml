import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velloway

// The window's notices, above every page: the snack bar of the notice centre and its
// toasts at the bottom right (400 wide, sliding in and out over 600 ms).
//
// They lie over dialogs and pages but take no press except on a toast's close button: a
// press reaches what lies under them. The overlay item itself covers the whole window and
// must be no target at all: over a modal dialog the window's overlay takes a wheel turn
// whose topmost item lies outside the dialog for one outside it, and drops it.
Item {
    id: overlay

    required property NoticeCenter notices
    readonly property var snack: notices.snackBar
    readonly property bool middle: snack.placement === "middle"

    // The print notices sit 360 wide (margins of at least 16) with their lower edge at the
    // middle of the window; other snack bars run along the bottom.
    readonly property real sideMargin: middle ? Math.max(16, (width - 360) / 2) : 0
    readonly property real bottomMargin: middle ? height / 2 : 0

    // Contains no point: the mask of what only shows.
    Item {
        id: nowhere
        visible: false
    }
    containmentMask: nowhere

    Pane {
        id: snackBar
        objectName: "snackBar"
        readonly property bool shown: overlay.snack.message !== undefined
        property string message
        property bool isError: false

        x: overlay.sideMargin
        width: overlay.width - 2 * overlay.sideMargin
        height: snackText.implicitHeight + 28
        y: overlay.height - overlay.bottomMargin - height
        padding: 0
        Material.elevation: 6
        Material.background: isError ? Theme.error : "#323232"
        opacity: shown ? 1 : 0
        visible: opacity > 0
        // No button on it: neither it nor its text is a target.
        containmentMask: nowhere
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Connections {
            target: overlay.notices
            function onSnackBarChanged() {
                if (snackBar.shown) {
                    snackBar.message = overlay.snack.message
                    snackBar.isError = overlay.snack.isError
                }
            }
        }

        Label {
            id: snackText
            objectName: "snackBarText"
            enabled: false
            anchors.fill: parent
            leftPadding: 16
            rightPadding: 16
            horizontalAlignment: overlay.middle ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            text: snackBar.message
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 14
        }
    }

    ListView {
        id: toasts
        objectName: "toasts"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        width: 400
        height: Math.min(contentHeight, overlay.height - 32)
        interactive: false
        // Over a modal dialog the window's overlay drops every press that meets an item
        // outside the dialog (a list, a pane, even a text, which takes presses for its
        // links): the list and each toast are no target, their texts and icon are
        // disabled, and only a toast's close button remains.
        containmentMask: nowhere
        spacing: 8
        verticalLayoutDirection: ListView.BottomToTop
        model: overlay.notices.toasts

        add: Transition {
            NumberAnimation { property: "x"; from: 440; to: 0; duration: 600; easing.type: Easing.OutCubic }
        }
        remove: Transition {
            NumberAnimation { property: "x"; to: 440; duration: 600; easing.type: Easing.InCubic }
        }
        displaced: Transition {
            NumberAnimation { property: "y"; duration: 600; easing.type: Easing.OutCubic }
        }

        delegate: Pane {
            id: toast
            required property int toastId
            required property string kind
            required property string title
            required property string description
            readonly property color accent: kind === "success" ? "#43A047"
                                          : kind === "error" ? Theme.error
                                          : kind === "warning" ? "#FB8C00" : "#1E88E5"
            objectName: "toast_" + toastId
            width: 400
            padding: 12
            containmentMask: nowhere
            Material.elevation: 6
            Material.background: Theme.surface

            Row {
                spacing: 12
                MaterialIcon {
                    enabled: false
                    anchors.verticalCenter: parent.verticalCenter
                    name: toast.kind === "success" ? "check_circle"
                        : toast.kind === "error" ? "error"
                        : toast.kind === "warning" ? "warning" : "info"
                    color: toast.accent
                    size: 24
                }
                Column {
                    enabled: false
                    width: 400 - 24 - 24 - 12 - 12 - 32
                    spacing: 2
                    Label {
                        objectName: "toastTitle"
                        width: parent.width
                        text: toast.title
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.text
                    }
                    // Room for the station's longest notice (the disk one); a longer text
                    // from outside is cut.
                    Label {
                        objectName: "toastDescription"
                        width: parent.width
                        visible: toast.description.length > 0
                        text: toast.description
                        font.pixelSize: 13
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 6
                        elide: Text.ElideRight
                        color: Theme.secondaryText
                    }
                }
                IconButton {
                    objectName: "closeToast"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 32
                    implicitHeight: 32
                    iconName: "close"
                    iconSize: 18
                    onClicked: overlay.notices.dismissToast(toast.toastId)
                }
            }
        }
    }
}
