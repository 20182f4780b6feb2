import QtQuick
import QtQuick.Controls
import QtTest
import Velloway

// The app bar's cloud control and the login page over a real app scope and the fake cloud
// on loopback: logging in (a wrong password first), logging out, the hidden environment
// switch, and the bar without a network.
TestCase {
    id: testCase
    name: "Login"
    width: 1280
    height: 720
    when: windowShown
    visible: true

    property AppScope scope: null

    Component {
        id: appComponent
        VellowayApp {}
    }

    function startApp(withCloud) {
        shellFixture.freshStores()
        shellFixture.setPrinters([{ name: "DS620", status: 1 }])
        if (withCloud)
            shellFixture.startCloud()
        else
            shellFixture.stopCloud()
        scope = shellFixture.startScope()
        tryCompare(scope, "ready", true, 20000)
        const app = createTemporaryObject(appComponent, testCase, { scope: scope, width: 1280, height: 720 })
        verify(app)
        tryVerify(() => findChild(app, "appBar") !== null, 5000)
        return app
    }

    function cleanup() {
        if (scope)
            shellFixture.stopScope(scope)
        scope = null
        shellFixture.stopCloud()
    }

    function shown(app, objectName) {
        const item = findChild(app, objectName)
        return item !== null && item.visible
    }

    function openLoginPage(app) {
        tryVerify(() => shown(app, "loginButton"), 15000, "the app bar offers Login")
        waitForRendering(app)
        mouseClick(findChild(app, "loginButton"))
        tryVerify(() => app.pages.currentItem && app.pages.currentItem.objectName === "LoginScreen", 3000)
        tryCompare(app.pages, "busy", false)
        return app.pages.currentItem
    }

    function dialog(app, objectName) {
        tryVerify(() => findChild(app, objectName) !== null && findChild(app, objectName).opened, 5000, objectName)
        return findChild(app, objectName)
    }

    function test_withoutTheCloudTheBarSaysSoAndOffersNoLogin() {
        const app = startApp(false)
        tryVerify(() => shown(app, "cloudOffline"), 5000)
        compare(findChild(app, "cloudOffline").text, "Can't reach Cloud")
        compare(shown(app, "loginButton"), false)
        compare(shown(app, "logoutButton"), false)
        compare(shown(app, "helpButton"), true)
        compare(findChild(app, "helpButton").tip, "Help")
    }

    function test_loginAfterAWrongPassword() {
        const app = startApp(true)
        const page = openLoginPage(app)
        const email = findChild(page, "emailField")
        const password = findChild(page, "passwordField")
        tryCompare(email, "activeFocus", true)
        compare(password.echoMode, TextInput.Password)

        // Checked only on "Login": both empty.
        mouseClick(findChild(page, "submitLogin"))
        compare(findChild(page, "emailError").text, "This field cannot be empty.")
        compare(findChild(page, "passwordError").text, "This field cannot be empty.")
        compare(shellFixture.cloudRequests("/api/v5/devices/login"), 0)

        // Enter moves on to the password; it does not submit.
        email.forceActiveFocus()
        for (const key of "op@example.com")
            keyClick(key)
        keyClick(Qt.Key_Return)
        compare(password.activeFocus, true)
        for (const key of "wrong")
            keyClick(key)
        keyClick(Qt.Key_Return)
        compare(shellFixture.cloudRequests("/api/v5/devices/login"), 0)

        // The eye shows and hides the password.
        mouseClick(findChild(page, "passwordVisibility"))
        compare(password.echoMode, TextInput.Normal)
        compare(findChild(page, "passwordVisibility").iconName, "visibility_off")
        mouseClick(findChild(page, "passwordVisibility"))
        compare(password.echoMode, TextInput.Password)

        mouseClick(findChild(page, "submitLogin"))
        const error = dialog(app, "loginErrorDialog")
        compare(error.title, "Login Error")
        compare(findChild(error, "loginErrorMessage").text, "These credentials do not match our records.")
        compare(findChild(page, "emailError").visible, false)
        // A click outside leaves it open.
        mouseClick(app, 5, 5)
        wait(50)
        compare(error.opened, true)
        mouseClick(findChild(error.footer, "closeButton"))
        tryVerify(() => findChild(app, "loginErrorDialog") === null, 3000)
        compare(app.pages.currentItem, page)
        compare(email.text, "op@example.com")
        compare(password.text, "wrong")

        password.text = "s3cret pass"
        mouseClick(findChild(page, "submitLogin"))
        tryVerify(() => app.pages.depth === 1, 10000, "the login page closes")
        tryVerify(() => shown(app, "logoutButton"), 10000)
        compare(shown(app, "loginButton"), false)
        compare(scope.quillonApiController.isAuthenticated, true)
        compare(scope.quillonApiController.userName, "Event Operator")
        compare(shellFixture.cloudRequests("/api/v5/devices/login"), 2)
    }

    function shownPage(app) {
        const body = findChild(app, "destinationBody")
        return body && body.status === Loader.Ready ? body.item.objectName : ""
    }

    function test_logoutAsksFirst() {
        const app = startApp(true)
        // An event open on its collections: the row comes with the login and goes with it.
        scope.navigationController.openEvent({ eventcode: "GALA", name: "Gala night" }, "collections")
        tryCompare(app.pages, "busy", false)
        tryVerify(() => shownPage(app) === "EventCollectionsDestination", 5000)
        verify(findChild(app, "sidebar_photos_child") !== null)
        compare(findChild(app, "sidebar_collections_child"), null)
        const page = openLoginPage(app)
        findChild(page, "emailField").text = "op@example.com"
        findChild(page, "passwordField").text = "s3cret pass"
        mouseClick(findChild(page, "submitLogin"))
        tryVerify(() => shown(app, "logoutButton"), 10000)
        tryCompare(app.pages, "depth", 1)
        tryCompare(app.pages, "busy", false)
        tryVerify(() => findChild(app, "sidebar_collections_child") !== null, 5000)
        // The loading dialog has faded out and takes no more clicks.
        tryCompare(findChild(app, "loadingDialog"), "visible", false, 3000)
        waitForRendering(app)

        mouseClick(findChild(app, "logoutButton"))
        let ask = dialog(app, "logoutConfirmDialog")
        compare(ask.title, "Logout?")
        mouseClick(findChild(ask.footer, "cancelButton"))
        tryVerify(() => findChild(app, "logoutConfirmDialog") === null, 3000)
        compare(scope.quillonApiController.isAuthenticated, true)
        compare(shellFixture.cloudRequests("/api/v5/devices/logout"), 0)

        mouseClick(findChild(app, "logoutButton"))
        ask = dialog(app, "logoutConfirmDialog")
        mouseClick(findChild(ask.footer, "confirmLogout"))
        tryVerify(() => shown(app, "loginButton"), 10000)
        compare(scope.quillonApiController.isAuthenticated, false)
        compare(shellFixture.cloudRequests("/api/v5/devices/logout"), 1)
        // The page stays until the operator moves elsewhere.
        tryVerify(() => findChild(app, "sidebar_collections_child") === null, 5000)
        compare(shownPage(app), "EventCollectionsDestination")
    }

    function test_theHiddenCornerSwitchesTheEnvironment() {
        const app = startApp(true)
        const page = openLoginPage(app)
        const corner = findChild(page, "environmentSwitch")
        compare(corner.width, 25)
        compare(corner.height, 25)
        const cornerAt = corner.mapToItem(app, 0, 0)
        compare(cornerAt.x, 0)
        compare(cornerAt.y + corner.height, app.height)

        mouseDoubleClickSequence(corner)
        let choice = dialog(app, "environmentDialog")
        compare(choice.title, "Select Environment")
        verify(findChild(choice.contentItem, "environment_Production"))
        mouseClick(findChild(choice.footer, "closeButton"))
        tryVerify(() => findChild(app, "environmentDialog") === null, 3000)
        compare(scope.quillonApiController.apiUrl, shellFixture.cloudUrl())

        mouseDoubleClickSequence(corner)
        choice = dialog(app, "environmentDialog")
        mouseClick(findChild(choice.contentItem, "environment_Staging"))
        tryCompare(scope.quillonApiController, "apiUrl", shellFixture.stagingApiUrl(), 3000)
        tryVerify(() => findChild(app, "environmentDialog") === null, 3000)
        // The page stays for another choice.
        compare(app.pages.currentItem, page)
        mouseClick(findChild(page, "loginBackButton"))
        tryCompare(app.pages, "depth", 1, 3000)
    }
}
