import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The devices, web server and set-up pages in the operator window over a real app scope
// whose set-up probes and fixes are scripted (networkPagesFixture): each page's states as
// the operator reads them, which buttons can be pressed, and the PIN dialog's live check.
TestCase {
    id: testCase
    name: "NetworkPages"
    width: 1280
    height: 900
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }
    Component {
        id: guideComponent
        QuickStartGuide {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function startApp(config, destination, pageName) {
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        scope = networkPagesFixture.startScope(config)
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 900 })
        verify(app)
        tryVerify(() => pageOf(app) !== null, 5000)
        scope.navigationController.navigateToDestination(destination)
        tryVerify(() => pageOf(app) !== null && pageOf(app).objectName === pageName, 5000)
        waitForRendering(pageOf(app))
        return app
    }

    function init() {
        shellFixture.freshStores()
    }

    function cleanup() {
        if (scope)
            networkPagesFixture.stopScope(scope)
        scope = null
    }

    function pageOf(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item : null
    }

    // Visible items under `root` with this objectName, in tree order.
    function all(root, name) {
        const found = []
        const walk = item => {
            if (!item || !item.visible)
                return
            if (item.objectName === name)
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return found
    }

    function visibleChild(root, name) {
        return all(root, name)[0] || null
    }

    // The texts of the visible labels under `root`.
    function texts(root) {
        const found = []
        const walk = item => {
            if (!item || !item.visible)
                return
            if (item instanceof Label && item.text.length > 0)
                found.push(item.text)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(root)
        return found
    }

    // Where the drawn text's middle stands in `within`, as its alignment places it.
    function textCentre(label, within) {
        const free = label.width - label.contentWidth
        const offset = label.effectiveHorizontalAlignment === Text.AlignHCenter ? free / 2
                     : label.effectiveHorizontalAlignment === Text.AlignRight ? free : 0
        return label.mapToItem(within, offset + label.contentWidth / 2, 0).x
    }

    function click(root, objectName) {
        tryVerify(() => visibleChild(root, objectName) !== null, 5000, objectName + " is shown")
        const item = visibleChild(root, objectName)
        mouseClick(item)
        return item
    }

    function dialogNamed(app, name) {
        tryVerify(() => findChild(app, name) !== null && findChild(app, name).opened, 5000, name + " opens")
        return findChild(app, name)
    }

    function snackBarSays(app, text) {
        tryVerify(() => findChild(app, "snackBarText") !== null && findChild(app, "snackBarText").text === text, 5000,
                  "snack bar: " + text)
    }

    // ---- Devices ----

    function test_devicesPageStates() {
        const app = startApp({}, "devices", "DevicesDestination")
        const card = findChild(pageOf(app), "_DevicesCard")
        verify(card)
        verify(visibleChild(card, "noDevices") !== null)
        verify(texts(card).includes("No Devices Found"))
        verify(texts(card).includes("Devices will appear when connected"))
        // The icon and its texts stand in the card's middle, not at its left.
        const empty = visibleChild(card, "noDevices")
        const icon = empty.children[0]
        verify(Math.abs(icon.mapToItem(card, icon.width / 2, 0).x - card.width / 2) <= 2, "icon centred")
        const labels = Array.from(empty.children).filter(kid => kid instanceof Label)
        compare(labels.length, 2)
        for (const label of labels)
            verify(Math.abs(textCentre(label, card) - card.width / 2) <= 2, label.text + " centred")
        compare(visibleChild(card, "avahiNotice"), null)
        // Discovery does not run here: the button starts it, and no progress shows.
        const discovery = findChild(card, "discoveryButton")
        compare(discovery.tip, "Start discovery")
        compare(visibleChild(card, "discoveryProgress"), null)
        verify(texts(card).includes("Connect via USB, WiFi, or Ethernet"))
        verify(texts(card).includes("Check devices to enable printing from them"))

        const usb = networkPagesFixture.addDevice(scope, "Booth iPad", "127.0.0.1", "usb", true)
        const cable = networkPagesFixture.addDevice(scope, "Kiosk iPad", "169.254.10.2", "wireless", true)
        const wifi = networkPagesFixture.addDevice(scope, "Roaming iPhone", "10.9.0.3", "wireless", false)
        tryVerify(() => all(card, "deviceRow").length === 3)
        compare(visibleChild(card, "noDevices"), null)
        compare(all(card, "deviceName").map(l => l.text), ["Booth iPad", "Kiosk iPad", "Roaming iPhone"])
        compare(all(card, "connectionIcon").map(i => i.name), ["usb", "cable", "wifi"])
        waitForRendering(card)
        const boxes = all(card, "deviceEnabled")
        compare(boxes.map(b => b.checked), [true, true, true])

        mouseClick(boxes[1])
        tryVerify(() => !networkPagesFixture.isEnabled(scope, cable))
        compare(all(card, "deviceEnabled")[1].checked, false)
        verify(networkPagesFixture.isEnabled(scope, usb) && networkPagesFixture.isEnabled(scope, wifi))
        waitForRendering(card)
        mouseClick(all(card, "deviceEnabled")[1])
        tryVerify(() => networkPagesFixture.isEnabled(scope, cable))

        mouseClick(discovery)
        tryCompare(discovery, "tip", "Pause discovery")
        verify(visibleChild(card, "discoveryProgress") !== null)
        mouseClick(discovery)
        tryCompare(discovery, "tip", "Start discovery")
        compare(visibleChild(card, "discoveryProgress"), null)

        const notifications = findChild(card, "notificationsSwitch")
        compare(notifications.checked, true)
        mouseClick(notifications)
        tryCompare(scope.devicesController, "showDeviceNotifications", false)
    }

    function test_avahiNoticeAndItsLinks() {
        const app = startApp({ launcherFails: true }, "devices", "DevicesDestination")
        const card = findChild(pageOf(app), "_DevicesCard")
        networkPagesFixture.setBonjourAvailable(scope, false)
        tryVerify(() => visibleChild(card, "avahiNotice") !== null)
        const notice = visibleChild(card, "avahiNotice")
        compare(texts(notice), [
            "The Avahi daemon is required for automatic device discovery.",
            "Install and start avahi-daemon (sudo apt install avahi-daemon), then restart Velloway.",
            "Avahi",
            "Debian Package"
        ])
        // Above the device list.
        verify(notice.mapToItem(card, 0, 0).y < visibleChild(card, "noDevices").mapToItem(card, 0, 0).y)
        mouseClick(findChild(notice, "avahiProjectButton"))
        mouseClick(findChild(notice, "avahiPackageButton"))
        compare(networkPagesFixture.launched(),
                ["https://avahi.org/", "https://packages.debian.org/bookworm/avahi-daemon"])
        // A launcher that fails says nothing here.
        wait(50)
        compare(findChild(app, "snackBar").opacity, 0)
    }

    function test_addDeviceManually() {
        const app = startApp({ interfaces: [{ name: "enx1", addresses: ["169.254.37.12"], isLinkLocal: true, type: "Ethernet" }] },
                             "devices", "DevicesDestination")
        scope.devicesController.refreshDiagnostics()
        tryCompare(scope.devicesController.networkInterfaces, "length", 1)
        click(pageOf(app), "addDeviceButton")
        let dialog = dialogNamed(app, "manualDeviceDialog")
        compare(dialog.title, "Add Device Manually")
        const field = findChild(dialog, "addressField")
        tryVerify(() => field.activeFocus)
        compare(field.placeholderText, "192.168.1.100 or 192.168.1.100:6000")
        compare(visibleChild(dialog.contentItem, "probeResult"), null)

        // Checked only on Add, Enter or the test icon, and the message stays while typing.
        keyClick("1")
        keyClick(".")
        compare(visibleChild(dialog.contentItem, "validationMessage"), null)
        mouseClick(findChild(dialog.footer, "addDeviceButton"))
        tryCompare(visibleChild(dialog.contentItem, "validationMessage"), "text", "Invalid IP address format")
        verify(dialog.opened)
        field.forceActiveFocus()
        keyClick("2")
        compare(field.text, "1.2")
        compare(visibleChild(dialog.contentItem, "validationMessage").text, "Invalid IP address format")
        field.text = "1.2.3.4:0"
        keyClick(Qt.Key_Return)
        tryCompare(visibleChild(dialog.contentItem, "validationMessage"), "text", "Invalid port number")
        field.text = ""
        mouseClick(findChild(dialog.contentItem, "testButton"))
        tryCompare(visibleChild(dialog.contentItem, "validationMessage"), "text", "Please enter an IP address")

        // The direct-cable suggestion fills the field.
        tryVerify(() => all(dialog.contentItem, "suggestionChip").length === 1)
        mouseClick(all(dialog.contentItem, "suggestionChip")[0])
        compare(field.text, "169.254.37.1")
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "manualDeviceDialog") === null, 3000)
        compare(all(pageOf(app), "deviceRow").length, 0)

        click(pageOf(app), "addDeviceButton")
        dialog = dialogNamed(app, "manualDeviceDialog")
        findChild(dialog, "addressField").text = "10.9.0.7:7000"
        mouseClick(findChild(dialog.footer, "addDeviceButton"))
        tryVerify(() => findChild(app, "manualDeviceDialog") === null, 3000)
        tryVerify(() => all(pageOf(app), "deviceRow").length === 1)
        compare(all(pageOf(app), "deviceName").map(l => l.text), ["10.9.0.7"])
        verify(networkPagesFixture.isEnabled(scope, "manual-10.9.0.7-7000"))

        // A part with a leading zero is octal to a resolver: refused, the dialog stays.
        click(pageOf(app), "addDeviceButton")
        dialog = dialogNamed(app, "manualDeviceDialog")
        findChild(dialog, "addressField").text = "10.9.0.07:8080"
        mouseClick(findChild(dialog.footer, "addDeviceButton"))
        tryCompare(visibleChild(dialog.contentItem, "validationMessage"), "text", "Invalid IP address")
        verify(dialog.opened)
        // The same host on another port: the listed device moves there, and says so.
        findChild(dialog, "addressField").text = "10.9.0.7:8080"
        mouseClick(findChild(dialog.footer, "addDeviceButton"))
        tryVerify(() => findChild(app, "manualDeviceDialog") === null, 3000)
        snackBarSays(app, "10.9.0.7 now uses port 8080")
        compare(all(pageOf(app), "deviceRow").length, 1)
        verify(networkPagesFixture.isEnabled(scope, "manual-10.9.0.7-8080"))
        verify(!networkPagesFixture.isEnabled(scope, "manual-10.9.0.7-7000"))
    }

    function test_aSixtyFifthDeviceIsRefused() {
        const app = startApp({}, "devices", "DevicesDestination")
        for (let i = 1; i <= 64; ++i)
            networkPagesFixture.addDevice(scope, "Booth " + i, "10.9.1." + i, "wireless", false)
        tryCompare(scope.devicesController.devices, "count", 64)
        click(pageOf(app), "addDeviceButton")
        const dialog = dialogNamed(app, "manualDeviceDialog")
        findChild(dialog, "addressField").text = "10.9.0.9"
        mouseClick(findChild(dialog.footer, "addDeviceButton"))
        tryVerify(() => findChild(app, "manualDeviceDialog") === null, 3000)
        snackBarSays(app, "Too many devices")
        compare(scope.devicesController.devices.count, 64)
        verify(!networkPagesFixture.isEnabled(scope, "manual-10.9.0.9-6000"))
    }

    function test_manualDeviceProbeShowsItsResult() {
        const app = startApp({}, "devices", "DevicesDestination")
        click(pageOf(app), "addDeviceButton")
        const dialog = dialogNamed(app, "manualDeviceDialog")
        // Port 1 on loopback: nobody listens.
        findChild(dialog, "addressField").text = "127.0.0.1:1"
        mouseClick(findChild(dialog.contentItem, "testButton"))
        const result = findChild(dialog.contentItem, "probeResult")
        tryVerify(() => result.visible, 10000)
        verify(result.text.startsWith("Could not connect: "))
        compare(findChild(dialog.contentItem, "testButton").visible, true)
        compare(visibleChild(dialog.contentItem, "validationMessage"), null)
    }

    // ---- Set-up help ----

    function test_quickStartGuideSteps() {
        const app = startApp({}, "devices", "DevicesDestination")
        const guide = createTemporaryObject(guideComponent, pageOf(app), { scope: scope, width: 900 })
        const dismissed = createTemporaryObject(spyComponent, testCase, { target: guide, signalName: "dismiss" })
        waitForRendering(guide)
        compare(findChild(guide, "guideProgress").value, 0.25)
        compare(findChild(guide, "stepText").text, "Step 1 of 4")
        compare(findChild(guide, "backButton").enabled, false)
        compare(all(guide, "driverButton").map(b => b.text),
                ["DNP (USA)", "DNP (Europe)", "Fujifilm (USA)", "HiTi (Global)", "Sinfonia (USA)", "Citizen (Europe)", "Primera (Global)"])
        mouseClick(all(guide, "driverButton")[0])
        compare(networkPagesFixture.launched(), ["https://dnpphoto.com/en-us/Support/Drivers"])

        for (let i = 0; i < 3; ++i)
            mouseClick(findChild(guide, "nextButton"))
        compare(findChild(guide, "guideProgress").value, 1.0)
        compare(findChild(guide, "nextButton").text, "Finish")
        compare(all(guide, "stepDot").map(d => d.width), [8, 8, 8, 24])
        verify(visibleChild(guide, "step4") !== null)
        compare(all(guide, "connectionTitle").map(l => l.text), ["USB Cable (Recommended)", "WiFi", "Ethernet"])
        mouseClick(visibleChild(guide, "connectionHelp"))
        compare(networkPagesFixture.launched()[1], "https://support.apple.com/en-us/HT210073")

        mouseClick(findChild(guide, "nextButton"))
        tryVerify(() => visibleChild(guide, "guideCompleted") !== null)
        compare(visibleChild(guide, "guideSteps"), null)
        mouseClick(findChild(guide, "reviewStepsButton"))
        tryVerify(() => visibleChild(guide, "step1") !== null)
        compare(all(guide, "stepDot").map(d => d.width), [24, 8, 8, 8])

        // The page's completed flag moves the card, not the step.
        mouseClick(findChild(guide, "nextButton"))
        guide.completed = true
        tryVerify(() => visibleChild(guide, "guideCompleted") !== null)
        mouseClick(findChild(guide, "completedCloseButton"))
        compare(dismissed.count, 1)
        mouseClick(findChild(guide, "reviewStepsButton"))
        compare(findChild(guide, "stepText").text, "Step 1 of 4")
        mouseClick(findChild(guide, "skipSetupButton"))
        compare(dismissed.count, 2)
    }

    function test_firewallHelpStates_data() {
        return [
            { tag: "public", profile: "public", status: "PUBLIC NETWORK", howTo: true },
            { tag: "private", profile: "private", status: "Private Network", howTo: false },
            { tag: "domain", profile: "domain", status: "Domain Network", howTo: false },
            { tag: "other", profile: "", status: "Unknown", howTo: false },
        ]
    }

    function test_firewallHelpStates(data) {
        const app = startApp({ profile: data.profile, holdProbes: true }, "devices", "DevicesDestination")
        networkPagesFixture.openDialog(scope, "firewallHelp")
        const dialog = dialogNamed(app, "firewallHelpDialog")
        compare(findChild(dialog.contentItem, "profileStatus").text, "Checking...")
        networkPagesFixture.releaseProbes()
        tryCompare(findChild(dialog.contentItem, "profileStatus"), "text", data.status)
        compare(findChild(dialog.contentItem, "privateHowTo").visible, data.howTo)
        compare(all(dialog.contentItem, "portTitle").map(l => l.text), ["Port 5353", "Port 6000", "Its web port"])
        compare(all(dialog.contentItem, "instructionStep").length, 8)
        if (data.howTo) {
            compare(all(dialog.contentItem, "privateStep").map(l => l.text)[3], "4. Set \"Firewall zone\" to \"home\"")
            mouseClick(findChild(dialog.contentItem, "openNetworkSettingsButton"))
            compare(networkPagesFixture.launched(), ["network-settings"])
        }
        // The block may lie below the scrolled view: the button's own signal.
        findChild(dialog.contentItem, "copyCommandsButton").clicked()
        snackBarSays(app, "Commands copied to clipboard")
        compare(networkPagesFixture.clipboardText(), findChild(dialog.contentItem, "commandText").text)
        // Every line of the block fits it: nothing is wrapped inside a word.
        verify(findChild(dialog.contentItem, "commandText").implicitWidth <= findChild(dialog.contentItem, "commandView").width)
        mouseClick(findChild(dialog.footer, "openFirewallSettingsButton"))
        compare(networkPagesFixture.launched().filter(l => l.startsWith("program:")), ["program:firewall-config", "program:gufw"])
        // Neither program is on this machine: the operator is told.
        snackBarSays(app, "No firewall settings program was found: install firewall-config or gufw")
        verify(dialog.opened)
        mouseClick(findChild(dialog.footer, "closeButton"))
        tryVerify(() => findChild(app, "firewallHelpDialog") === null, 3000)
    }

    function test_networkDiagnosticsFollowTheController() {
        const app = startApp({ profile: "public",
                               interfaces: [{ name: "eth0", addresses: [], isLinkLocal: false, type: "Ethernet" },
                                            { name: "enx1", addresses: ["169.254.37.12", "fe80::1"], isLinkLocal: true, type: "Ethernet" }] },
                             "devices", "DevicesDestination")
        networkPagesFixture.openDialog(scope, "networkDiagnostics")
        const dialog = dialogNamed(app, "networkDiagnosticsDialog")
        const body = dialog.contentItem
        // It starts no refresh by itself: nothing read yet.
        compare(visibleChild(body, "publicBanner"), null)
        compare(visibleChild(body, "avahiBanner"), null)
        compare(findChild(body, "interfaceCount").text, "0")
        compare(findChild(body, "discoveryLine").text, "Last Discovery: Not yet run")
        verify(visibleChild(body, "noDevices") !== null)
        compare(all(body, "tipTitle").map(l => l.text), ["Avahi (mDNS)", "Firewall", "Network Type", "Direct Connection", "Manual Entry"])

        mouseClick(findChild(dialog.header, "refreshButton"))
        tryVerify(() => visibleChild(body, "publicBanner") !== null)
        tryCompare(findChild(body, "interfaceCount"), "text", "2")
        // Collapsed until its header is pressed.
        compare(visibleChild(body, "interfacesBody"), null)
        mouseClick(findChild(body, "interfacesHeader"))
        tryVerify(() => all(body, "interfaceCard").length === 2)
        compare(all(body, "interfaceAddresses").map(l => l.text), ["", "169.254.37.12, fe80::1"])
        compare(all(body, "linkLocalBadge").length, 1)

        networkPagesFixture.setBonjourAvailable(scope, false)
        tryVerify(() => visibleChild(body, "avahiBanner") !== null)
        mouseClick(findChild(body, "avahiPackageButton"))
        compare(networkPagesFixture.launched(), ["https://packages.debian.org/bookworm/avahi-daemon"])

        networkPagesFixture.addDevice(scope, "Booth iPad", "127.0.0.1", "usb", false)
        networkPagesFixture.addDevice(scope, "Cable iPad", "169.254.37.1", "wireless", true)
        networkPagesFixture.addDevice(scope, "Roaming iPhone", "10.9.0.3", "wireless", false)
        tryVerify(() => all(body, "deviceCard").length === 3)
        compare(all(body, "deviceKind").map(b => b.text), ["USB", "Ethernet", "Wi-Fi"])

        // An error counts only while failures do.
        networkPagesFixture.setDiscoveryState(scope, 4, 0, "Browse failed")
        compare(visibleChild(body, "lastErrorLine"), null)
        compare(findChild(body, "statusBox").errorState, false)
        networkPagesFixture.setDiscoveryState(scope, 5, 2, "Browse failed")
        tryVerify(() => visibleChild(body, "lastErrorLine") !== null)
        compare(visibleChild(body, "lastErrorLine").text, "Last error: Browse failed")
        compare(visibleChild(body, "failuresLine").text, "Consecutive failures: 2")
        compare(findChild(body, "attemptsLine").text, "Attempts: 5")
        networkPagesFixture.setDiscovering(scope, true)
        tryCompare(findChild(body, "discoveryLine"), "text", "Discovering...")
        compare(findChild(body, "attemptsLine").text, "Attempts: 5")

        mouseClick(findChild(dialog.footer, "copyButton"))
        snackBarSays(app, "Diagnostics copied to clipboard")
        verify(networkPagesFixture.clipboardText().endsWith("Roaming iPhone (Wi-Fi)\n  - Host: 10.9.0.3:6000\n"))

        // Firewall Help: this dialog goes, the firewall help comes.
        mouseClick(findChild(dialog.footer, "firewallHelpButton"))
        dialogNamed(app, "firewallHelpDialog")
        tryVerify(() => findChild(app, "networkDiagnosticsDialog") === null, 3000)
    }

    // ---- Web server ----

    function test_stoppedServerShowsOnlyThatItIsNotRunning() {
        const app = startApp({}, "web_server", "WebServerDestination")
        const section = findChild(pageOf(app), "addressSection")
        compare(texts(section), ["Access from another device:", "Server not running"])
        compare(all(section, "addressLine").length, 0)
        verify(texts(pageOf(app)).includes("Access the Velloway from another device on the same network."))
    }

    function test_runningServerListsItsAddresses() {
        const app = startApp({ webServer: true }, "web_server", "WebServerDestination")
        tryVerify(() => networkPagesFixture.webServerRunning(scope), 10000)
        const page = pageOf(app)
        const section = findChild(page, "addressSection")
        tryVerify(() => visibleChild(section, "serverNotRunning") === null, 5000)
        // Unpublished (no avahi here): only the machine's own addresses, none recommended.
        const backend = findChild(page, "WebServerCard").backend
        tryVerify(() => all(section, "addressLine").length === backend.networkUrls.length)
        compare(all(section, "recommendedBadge").length, 0)
        for (const line of all(section, "addressText"))
            verify(line.text.startsWith("http://"), line.text)
    }

    function test_pinDialogLiveCheckAndSaveRules() {
        const app = startApp({}, "web_server", "WebServerDestination")
        const row = findChild(pageOf(app), "pinRow")
        compare(findChild(row, "pinSubtitle").text, "No PIN set - anyone on the network can access")
        compare(findChild(row, "pinLock").name, "lock_open")
        compare(visibleChild(row, "removePinButton"), null)
        compare(visibleChild(row, "changePinButton"), null)

        click(row, "setPinButton")
        let dialog = dialogNamed(app, "pinDialog")
        compare(dialog.title, "Set PIN")
        const field = findChild(dialog.contentItem, "pinField")
        const error = findChild(dialog.contentItem, "pinError")
        tryCompare(field, "activeFocus", true)
        compare(field.text, "")
        compare(field.placeholderText, "4-6 digits")

        keyClick("1"); keyClick("2"); keyClick("a")
        compare(error.text, "PIN must contain only numbers")
        mouseClick(findChild(dialog.footer, "saveButton"))
        verify(dialog.opened)
        mouseClick(field, field.width - 4, field.height / 2) // back into the field, at its end
        keyClick(Qt.Key_Backspace)
        compare(error.text, "PIN must be at least 4 digits")
        keyClick("3")
        compare(error.text, "PIN must be at least 4 digits")
        mouseClick(findChild(dialog.footer, "saveButton"))
        verify(dialog.opened)
        mouseClick(field, field.width - 4, field.height / 2)
        for (const key of ["4", "5", "6", "7"])
            keyClick(key)
        compare(field.text, "123456") // a seventh character is refused
        compare(findChild(dialog.contentItem, "pinCounter").text, "6/6")
        compare(error.text, "")
        compare(field.displayText, "\u2022\u2022\u2022\u2022\u2022\u2022")
        keyClick(Qt.Key_Backspace); keyClick(Qt.Key_Backspace)
        mouseClick(findChild(dialog.footer, "saveButton"))
        tryVerify(() => findChild(app, "pinDialog") === null, 3000)
        snackBarSays(app, "PIN set successfully")
        tryCompare(findChild(row, "pinSubtitle"), "text", "PIN enabled (4 digits)")
        compare(findChild(row, "pinLock").name, "lock")
        verify(networkPagesFixture.hasPin(scope))

        // Open again: "Change PIN", the four digits masked; Cancel changes nothing.
        click(row, "changePinButton")
        dialog = dialogNamed(app, "pinDialog")
        compare(dialog.title, "Change PIN")
        const again = findChild(dialog.contentItem, "pinField")
        compare(again.length, 4)
        compare(again.displayText, "\u2022\u2022\u2022\u2022")
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "pinDialog") === null, 3000)

        click(row, "removePinButton")
        const confirm = dialogNamed(app, "removePinDialog")
        compare(confirm.title, "Remove PIN?")
        mouseClick(findChild(confirm.footer, "removeButton"))
        snackBarSays(app, "PIN removed")
        tryCompare(findChild(row, "pinSubtitle"), "text", "No PIN set - anyone on the network can access")
        verify(!networkPagesFixture.hasPin(scope))
    }

    // ---- Set-up and health ----

    function cardOf(app, name) {
        return findChild(pageOf(app), name)
    }

    function buttonsOf(card) {
        const found = []
        const walk = item => {
            if (!item || !item.visible)
                return
            if (item.objectName.startsWith("action_"))
                found.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i])
        }
        walk(card)
        return found
    }

    function pillOf(card) {
        return findChild(card, "pillLabel").text
    }

    function test_setupPageStates_data() {
        return [
            { tag: "public, blocked, partial",
              config: { profile: "public", firewall: false, ip: true, task: false },
              network: ["Public", ["Switch to Private (Recommended)", "Open Network Settings"]],
              firewall: ["Not allowed", ["Allow Velloway through Firewall"]],
              ethernet: ["Partial", "Missing: auto-launch task. Re-run setup to complete it.",
                         ["Set up direct Ethernet connection"]] },
            { tag: "private, unknown, configured",
              config: { profile: "private", firewall: null, ip: true, task: true },
              network: ["Private", ["Open Network Settings"]],
              firewall: ["Unknown", []],
              ethernet: ["Configured", "Adapter ? is set to 192.168.50.1/24. Auto-launch task is registered.",
                         ["Re-run direct Ethernet setup"]] },
            { tag: "domain, allowed, not configured",
              config: { profile: "domain", firewall: true },
              network: ["Domain", ["Open Network Settings"]],
              firewall: ["Allowed", []],
              ethernet: ["Not configured",
                         "Plug an Ethernet cable into this PC and the iPad-side device, then click \"Set up direct Ethernet connection\" to provision the adapter, firewall, and auto-launch task.",
                         ["Set up direct Ethernet connection"]] }
        ]
    }

    function test_setupPageStates(data) {
        const app = startApp(data.config, "setup_health", "SetupHealthDestination")
        const page = pageOf(app)
        verify(texts(findChild(page, "_Header")).includes(
                   "Resolve common Linux networking issues that prevent device discovery and printing."))
        const network = cardOf(app, "_NetworkProfileCard")
        const firewall = cardOf(app, "_FirewallCard")
        const ethernet = cardOf(app, "_EthernetCard")
        tryCompare(findChild(network, "pillLabel"), "text", data.network[0])
        compare(buttonsOf(network).map(b => b.text), data.network[1])
        compare(findChild(network, "cardDescription").text,
                "This PC's connection must be in a trusted firewall zone (\"Private\") for device discovery (mDNS) to reach it.")
        compare(pillOf(firewall), data.firewall[0])
        compare(buttonsOf(firewall).map(b => b.text), data.firewall[1])
        // The web server is not running here: its port is named, not numbered.
        compare(findChild(firewall, "cardDescription").text,
                "Velloway must be allowed through the firewall so devices can reach it on its web port, mDNS (UDP 5353) and TCP 6000.")
        compare(pillOf(ethernet), data.ethernet[0])
        compare(findChild(ethernet, "cardDescription").text, data.ethernet[1])
        compare(buttonsOf(ethernet).map(b => b.text), data.ethernet[2])
        verify(findChild(ethernet, "_IpadChecklist").visible)
        verify(texts(findChild(ethernet, "_IpadChecklist")).includes("Launch the Orvella app and keep it in the foreground."))
        // No action yet: the log takes no space.
        compare(findChild(page, "_ActionLog").visible, false)
        verify(buttonsOf(page).every(b => b.enabled))
    }

    function test_fixButtonsWaitForARunningFix() {
        const app = startApp({ profile: "public", firewall: false, holdProbes: true, holdFixes: true },
                             "setup_health", "SetupHealthDestination")
        const page = pageOf(app)
        const rerun = findChild(page, "rerunChecksButton")
        // The first check is still running.
        tryCompare(rerun, "enabled", false)
        networkPagesFixture.releaseProbes()
        tryCompare(rerun, "enabled", true)
        tryCompare(findChild(cardOf(app, "_NetworkProfileCard"), "pillLabel"), "text", "Public")

        click(cardOf(app, "_FirewallCard"), "action_allowFirewall")
        const log = findChild(page, "actionLogText")
        tryCompare(findChild(page, "_ActionLog"), "visible", true)
        compare(log.text, "Allow Velloway through Firewall \u2014 in progress (approve the authentication prompt if it appears)\u2026")
        const enabled = () => buttonsOf(page).filter(b => b.enabled).map(b => b.objectName)
        tryCompare(buttonsOf(cardOf(app, "_EthernetCard"))[0], "enabled", false)
        compare(enabled(), ["action_openNetworkSettings"])
        compare(rerun.enabled, true)
        click(cardOf(app, "_NetworkProfileCard"), "action_openNetworkSettings")
        compare(networkPagesFixture.launched(), ["network-settings"])

        networkPagesFixture.releaseFixes()
        tryCompare(log, "text", "Allow Velloway through Firewall \u2014 done.")
        tryVerify(() => buttonsOf(page).every(b => b.enabled))
    }

    function test_ethernetSetupAsksFirst() {
        const app = startApp({ profile: "private", firewall: true }, "setup_health", "SetupHealthDestination")
        const ethernet = cardOf(app, "_EthernetCard")
        tryCompare(findChild(ethernet, "pillLabel"), "text", "Not configured")
        click(ethernet, "action_setupEthernet")
        let dialog = dialogNamed(app, "ethernetSetupDialog")
        compare(dialog.title, "Set up direct Ethernet connection?")
        compare(texts(dialog.contentItem), [
            "This will make the following changes (you will be asked to authenticate):",
            "\u2022  Assign static IP 192.168.50.1/24 to the connected Ethernet adapter",
            "\u2022  Put that adapter's connection in the trusted \"home\" firewall zone",
            "\u2022  Add firewall rules for Velloway (web port, mDNS UDP 5353, TCP 6000)",
            "\u2022  Add an autostart entry that launches Velloway at user login"
        ])
        mouseClick(findChild(dialog.footer, "cancelButton"))
        tryVerify(() => findChild(app, "ethernetSetupDialog") === null, 3000)
        compare(networkPagesFixture.provisioningRuns(), 0)
        compare(findChild(pageOf(app), "_ActionLog").visible, false)

        click(ethernet, "action_setupEthernet")
        dialog = dialogNamed(app, "ethernetSetupDialog")
        mouseClick(findChild(dialog.footer, "runSetupButton"))
        tryCompare(findChild(pageOf(app), "_ActionLog"), "visible", true)
        compare(networkPagesFixture.provisioningRuns(), 1)
        tryVerify(() => findChild(pageOf(app), "actionLogText").text.endsWith("Set up direct Ethernet connection \u2014 done."))
    }
}
