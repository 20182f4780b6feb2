// Navigation state and history over a real database.
#include "controllers/navigation_controller.h"

#include "platform/database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
using json = nlohmann::ordered_json;

namespace {

QVariantMap event(const QString &code, const QString &name) {
    return {{QStringLiteral("eventcode"), code}, {QStringLiteral("name"), name}, {QStringLiteral("photos"), 0}};
}

class NavigationTest : public TempHomeTest {
protected:
    void SetUp() override { db = std::make_unique<Database>(home.dataFolder() + QStringLiteral("/.velloway.db")); }
    std::unique_ptr<NavigationController> create() { return await(NavigationController::create(*db)); }
    std::optional<json> stored(const QString &key) { return db->store(QStringLiteral("_main")).get(key); }
    std::unique_ptr<Database> db;
};

// What the operator sees: destination, sub-item, open event code.
std::tuple<QString, QString, QString> where(const NavigationController &nav) {
    return {nav.destination(), nav.subItem(), NavigationController::eventCode(nav.currentEvent())};
}

} // namespace

TEST_F(NavigationTest, FirstStartShowsTheEventsListWithOneHistoryEntryAndStoresItsState) {
    auto nav = create();
    EXPECT_EQ(nav->destination(), QStringLiteral("events"));
    EXPECT_FALSE(nav->sidebarCollapsed());
    EXPECT_FALSE(nav->hasEvent());
    EXPECT_EQ(nav->historySize(), 1);
    EXPECT_FALSE(nav->canGoBack());
    EXPECT_FALSE(nav->canGoForward());
    EXPECT_EQ(stored(QStringLiteral("nav_last_destination")), json("events"));
    EXPECT_EQ(stored(QStringLiteral("nav_sidebar_collapsed")), json(false));
}

TEST_F(NavigationTest, RestartLandsOnTheStoredDestinationWithoutTheEventOrHistory) {
    {
        auto nav = create();
        nav->navigateToDestination(QStringLiteral("printers"));
        nav->toggleSidebar();
    }
    {
        auto nav = create();
        EXPECT_EQ(nav->destination(), QStringLiteral("printers"));
        EXPECT_TRUE(nav->sidebarCollapsed());
        EXPECT_EQ(nav->historySize(), 1);
        nav->openEvent(event(QStringLiteral("A"), QStringLiteral("Gala")), QStringLiteral("photos"));
    }
    auto nav = create();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QString(), QString()));
    EXPECT_FALSE(nav->hasEvent());
}

TEST_F(NavigationTest, StoredValuesOfTheWrongTypeFallBackToTheDefaults) {
    db->store(QStringLiteral("_main")).put(QStringLiteral("nav_last_destination"), 42);
    db->store(QStringLiteral("_main")).put(QStringLiteral("nav_sidebar_collapsed"), "yes");
    LogCapture log;
    auto nav = create();
    EXPECT_EQ(nav->destination(), QStringLiteral("events"));
    EXPECT_FALSE(nav->sidebarCollapsed());
    EXPECT_TRUE(log.contains(QStringLiteral("\"nav_last_destination\" has the wrong type")));
    EXPECT_TRUE(log.contains(QStringLiteral("\"nav_sidebar_collapsed\" has the wrong type")));
    // The effects write good values back at once.
    EXPECT_EQ(stored(QStringLiteral("nav_last_destination")), json("events"));
}

TEST_F(NavigationTest, ANavigationThatChangesNothingMakesNoHistoryEntry) {
    struct Case {
        const char *name;
        std::function<void(NavigationController &)> setUp;
        std::function<void(NavigationController &)> repeat;
    };
    const QVariantMap a = event(QStringLiteral("A"), QStringLiteral("Gala"));
    QVariantMap aRenamed = a;
    aRenamed[QStringLiteral("name")] = QStringLiteral("Gala (renamed)");
    const std::vector<Case> cases = {
        {"current destination", [](auto &) {}, [](auto &n) { n.navigateToDestination(QStringLiteral("events")); }},
        {"current sub-item", [&](auto &n) { n.openEvent(a, QStringLiteral("photos")); },
         [](auto &n) { n.selectSubItem(QStringLiteral("photos")); }},
        {"same event code, same sub-item", [&](auto &n) { n.openEvent(a, QStringLiteral("photos")); },
         [&](auto &n) { n.openEvent(aRenamed, QStringLiteral("photos")); }},
        {"close with nothing open", [](auto &) {}, [](auto &n) { n.closeEvent(); }},
        {"toggle sidebar", [](auto &) {}, [](auto &n) { n.toggleSidebar(); }},
        {"back at the first entry", [](auto &) {}, [](auto &n) { n.goBack(); }},
        {"forward at the last entry", [](auto &n) { n.navigateToDestination(QStringLiteral("devices")); },
         [](auto &n) { n.goForward(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NavigationController nav(*db, QStringLiteral("events"), false);
        c.setUp(nav);
        const int version = nav.historyVersion();
        const int size = nav.historySize();
        c.repeat(nav);
        EXPECT_EQ(nav.historyVersion(), version);
        EXPECT_EQ(nav.historySize(), size);
    }
}

TEST_F(NavigationTest, BackAndForwardWalkTheHistoryAndANewStepCutsTheForwardPart) {
    auto nav = create();
    const QVariantMap a = event(QStringLiteral("A"), QStringLiteral("Gala"));
    nav->openEvent(a, QStringLiteral("photos"));
    nav->selectSubItem(QStringLiteral("settings"));
    ASSERT_EQ(nav->historySize(), 3);

    nav->goBack();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QStringLiteral("photos"), QStringLiteral("A")));
    EXPECT_TRUE(nav->canGoForward());
    nav->goForward();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QStringLiteral("settings"), QStringLiteral("A")));
    EXPECT_FALSE(nav->canGoForward());

    nav->goBack();
    nav->selectSubItem(QStringLiteral("collections"));
    EXPECT_FALSE(nav->canGoForward());
    EXPECT_EQ(nav->historySize(), 3);
    nav->goBack();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QStringLiteral("photos"), QStringLiteral("A")));
    nav->goBack();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QString(), QString()));
    EXPECT_FALSE(nav->canGoBack());
}

TEST_F(NavigationTest, EventsKeepsTheOpenEventAndAnyOtherDestinationClosesIt) {
    auto nav = create();
    nav->openEvent(event(QStringLiteral("A"), QStringLiteral("Gala")), QStringLiteral("settings"));
    nav->navigateToDestination(QStringLiteral("events"));
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QString(), QStringLiteral("A")));
    nav->navigateToDestination(QStringLiteral("printers"));
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("printers"), QString(), QString()));
    // Back to the entry where A was open: the event comes back with it.
    nav->goBack();
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QString(), QStringLiteral("A")));
}

TEST_F(NavigationTest, GoingBackRestoresTheEventRecordKeptInTheEntry) {
    auto nav = create();
    nav->openEvent(event(QStringLiteral("A"), QStringLiteral("Gala")), QStringLiteral("photos"));
    nav->navigateToDestination(QStringLiteral("devices"));
    QVariantMap newer = event(QStringLiteral("A"), QStringLiteral("Gala night"));
    newer[QStringLiteral("photos")] = 12;
    nav->openEvent(newer, QStringLiteral("settings"));
    nav->goBack();
    nav->goBack();
    EXPECT_EQ(nav->currentEvent().value(QStringLiteral("name")), QStringLiteral("Gala"));
    EXPECT_EQ(nav->currentEvent().value(QStringLiteral("photos")), 0);
}

TEST_F(NavigationTest, BackAndForwardMakeNoEntryWhateverReactsToThem) {
    auto nav = create();
    nav->navigateToDestination(QStringLiteral("printers"));
    nav->navigateToDestination(QStringLiteral("devices"));
    // A screen that reacts to the destination by navigating (e.g. a redirect).
    QObject::connect(nav.get(), &NavigationController::destinationChanged, nav.get(), [&] {
        if (nav->destination() == QStringLiteral("printers"))
            nav->selectSubItem(QStringLiteral("photos"));
    });
    nav->goBack();
    EXPECT_EQ(nav->historySize(), 3);
    EXPECT_EQ(nav->historyIndex(), 1);
    EXPECT_TRUE(nav->canGoForward());
}

TEST_F(NavigationTest, EveryChangeSignalOfOneNavigationSeesTheWholeNewPlace) {
    // Whoever follows the signals (the page switch) must never see a half-made place, such
    // as the new event with the old sub-page: it would build that page first.
    auto nav = create();
    using Place = std::tuple<QString, QString, QString>;
    std::vector<Place> seen;
    for (auto signal : {&NavigationController::destinationChanged, &NavigationController::subItemChanged,
                        &NavigationController::currentEventChanged})
        QObject::connect(nav.get(), signal, nav.get(), [&] { seen.push_back(where(*nav)); });
    const auto step = [&](const std::function<void()> &navigate) {
        seen.clear();
        navigate();
        const Place now = where(*nav);
        EXPECT_FALSE(seen.empty());
        for (const Place &place : seen)
            EXPECT_EQ(place, now);
    };
    const QVariantMap a = event(QStringLiteral("A"), QStringLiteral("Gala"));
    const QVariantMap b = event(QStringLiteral("B"), QStringLiteral("Fair"));
    step([&] { nav->navigateToDestination(QStringLiteral("printers")); });
    step([&] { nav->openEvent(a, QStringLiteral("settings")); });
    step([&] { nav->openEvent(b, QStringLiteral("photos")); });
    step([&] { nav->navigateToDestination(QStringLiteral("devices")); });
    step([&] { nav->goBack(); });
    step([&] { nav->goBack(); });
    step([&] { nav->goForward(); });
    step([&] { nav->closeEvent(); });
    EXPECT_EQ(where(*nav), std::make_tuple(QStringLiteral("events"), QString(), QString()));
}

TEST_F(NavigationTest, ToggleSidebarTwiceStoresEachStateAndLeavesTheHistory) {
    auto nav = create();
    const int version = nav->historyVersion();
    nav->toggleSidebar();
    EXPECT_EQ(stored(QStringLiteral("nav_sidebar_collapsed")), json(true));
    nav->toggleSidebar();
    EXPECT_EQ(stored(QStringLiteral("nav_sidebar_collapsed")), json(false));
    EXPECT_FALSE(nav->sidebarCollapsed());
    EXPECT_EQ(nav->historyVersion(), version);
    EXPECT_EQ(nav->historySize(), 1);
}

TEST_F(NavigationTest, AfterDisposeNothingIsStored) {
    auto nav = create();
    nav->dispose();
    nav->navigateToDestination(QStringLiteral("devices"));
    nav->toggleSidebar();
    EXPECT_EQ(stored(QStringLiteral("nav_last_destination")), json("events"));
    EXPECT_EQ(stored(QStringLiteral("nav_sidebar_collapsed")), json(false));
}
