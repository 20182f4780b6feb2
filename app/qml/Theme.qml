pragma Singleton
import QtQuick

// The station's look: the light Material theme's colours and sizes, and the Material
// Icons glyphs the screens use (by their Material Design names).
QtObject {
    readonly property color primary: "#FF8800"
    readonly property color secondary: "#E91E63"
    readonly property color textOnPrimary: "#FFFFFF"
    readonly property color error: "#F44336"
    readonly property color textOnError: "#FFFFFF"
    readonly property color surface: "#FFFFFF"
    readonly property color text: Qt.rgba(0, 0, 0, 0.87)
    readonly property color secondaryText: Qt.rgba(0, 0, 0, 0.6)
    readonly property color mutedIcon: Qt.rgba(0, 0, 0, 0.54)
    readonly property color unselected: "#616161"
    readonly property color divider: "#707070"
    readonly property real dividerThickness: 0.5
    // A divider drawn one pixel wide: its colour at the thickness's share.
    readonly property color dividerLine: Qt.rgba(divider.r, divider.g, divider.b, dividerThickness)
    readonly property color pageBackground: "#FAFAFA"
    readonly property int cardElevation: 2
    readonly property int themeAnimationMs: 200

    readonly property var iconGlyphs: ({
        "account_tree": "\ue97a",
        "add": "\ue145",
        "add_circle_outline": "\ue148",
        "arrow_back": "\ue5c4",
        "arrow_forward": "\ue5c8",
        "auto_delete": "\uea4c",
        "auto_mode": "\uec20",
        // photo pass designer
        "arrow_downward": "\ue5db",
        "arrow_upward": "\ue5d8",
        "crop_square": "\ue3c6",
        "description": "\ue873",
        "grid_off": "\ue3eb",
        "grid_on": "\ue3ec",
        "layers": "\ue53b",
        "new_releases": "\ue031",
        "palette": "\ue40a",
        "rotate_right": "\ue41a",
        "text_fields": "\ue262",
        "broken_image": "\ue3ad",
        "block": "\ue14b",
        "bug_report": "\ue868",
        "business": "\ue0af",
        "cable": "\uefe6",
        "check": "\ue5ca",
        "check_box_outline_blank": "\ue835",
        "check_circle": "\ue86c",
        "chevron_left": "\ue5cb",
        "chevron_right": "\ue5cc",
        "clear": "\ue14c",
        "clear_all": "\ue0b8",
        "close": "\ue5cd",
        "cloud": "\ue2bd",
        "cloud_download": "\ue2c0",
        "cloud_off": "\ue2c1",
        "cloud_sync": "\ueb5a",
        "collections": "\ue3b6",
        "collections_bookmark": "\ue431",
        "content_copy": "\ue14d",
        "delete": "\ue872",
        "deselect": "\uebb6",
        "device_hub": "\ue335",
        "devices": "\ue1b1",
        "dns": "\ue875",
        "download": "\uf090",
        "edit": "\ue3c9",
        "error": "\ue000",
        "error_outline": "\ue001",
        "event": "\ue878",
        "expand_less": "\ue5ce",
        "expand_more": "\ue5cf",
        "first_page": "\ue5dc",
        "folder": "\ue2c7",
        "event_busy": "\ue615",
        "folder_open": "\ue2c8",
        "fullscreen": "\ue5d0",
        "health_and_safety": "\ue1d5",
        "help": "\ue887",
        "help_outline": "\ue8fd",
        "hourglass_empty": "\ue88b",
        "image": "\ue3f4",
        "image_not_supported": "\uf116",
        "inbox": "\ue156",
        "info": "\ue88e",
        "last_page": "\ue5dd",
        "language": "\ue894",
        "lightbulb_outline": "\ue90f",
        "lock": "\ue897",
        "lock_open": "\ue898",
        "link": "\ue157",
        "login": "\uea77",
        "logout": "\ue9ba",
        "mail": "\ue158",
        "menu": "\ue5d2",
        "menu_book": "\uea19",
        "menu_open": "\ue9bd",
        "network_check": "\ue640",
        "north_east": "\uf1e1",
        "open_in_new": "\ue89e",
        "pan_tool": "\ue925",
        "pause": "\ue034",
        "phone": "\ue0cd",
        "phone_iphone": "\ue325",
        "photo_library": "\ue413",
        "pin": "\uf045",
        "play_arrow": "\ue037",
        "print": "\ue8ad",
        "print_disabled": "\ue9cf",
        "photo_size_select_small": "\ue434",
        "public": "\ue80b",
        "qr_code": "\uef6b",
        "qr_code_2": "\ue00a",
        "queue": "\ue03c",
        "refresh": "\ue5d5",
        "remove_circle_outline": "\ue15d",
        "remove": "\ue15b",
        "save": "\ue161",
        "schedule": "\ue8b5",
        "search": "\ue8b6",
        "security": "\ue32a",
        "select_all": "\ue162",
        "send": "\ue163",
        "settings": "\ue8b8",
        "settings_outlined": "\ue8b8",
        "shield": "\ue9e0",
        "slideshow": "\ue41b",
        "store": "\ue8d1",
        "touch_app": "\ue913",
        "tune": "\ue429",
        "tv": "\ue333",
        "videocam": "\ue04b",
        "usb": "\ue1e0",
        "upload": "\uf09b",
        "visibility": "\ue8f4",
        "visibility_off": "\ue8f5",
        "warning": "\ue002",
        "wifi": "\ue63e"
    })

    function glyph(name) {
        const found = iconGlyphs[name]
        if (found === undefined) {
            console.warn("No Material icon named", name)
            return ""
        }
        return found
    }
}
