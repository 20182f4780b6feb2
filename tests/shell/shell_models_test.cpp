// What the sidebar, the breadcrumb bar and the page switch show for each navigation state,
// and what their taps do.
#include "ui/shell/shell_backend.h"
#include "ui/shell/shell_models.h"

#include "platform/database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

QVariantMap event(const QString &code, const QString &name) {
    return {{QStringLiteral("eventcode"), code}, {QStringLiteral("name"), name}};
}

// "id" per row, "*" after a selected one, "!" after one with the badge, ">" before a child.
QString describe(const std::vector<SidebarModel::Row> &rows) {
    QStringList out;
    for (const auto &row : rows)
        out << (row.isChild ? QStringLiteral(">") : QString()) + row.id + (row.selected ? QStringLiteral("*") : QString()) +
                   (row.showBadge ? QStringLiteral("!") : QString());
    return out.join(QLatin1Char(' '));
}

QString describe(const QVariantList &segments) {
    QStringList out;
    for (const QVariant &segment : segments) {
        const QVariantMap map = segment.toMap();
        out << map.value(QStringLiteral("label")).toString() +
                   (map.value(QStringLiteral("tappable")).toBool() ? QStringLiteral("(tap)") : QString());
    }
    return out.join(QStringLiteral(" > "));
}

class ShellModelsTest : public TempHomeTest {
protected:
    void SetUp() override {
        db = std::make_unique<Database>(home.dataFolder() + QStringLiteral("/.velloway.db"));
        nav = std::make_unique<NavigationController>(*db, QStringLiteral("events"), false);
    }
    std::unique_ptr<Database> db;
    std::unique_ptr<NavigationController> nav;
};

} // namespace

TEST(SidebarRows, FollowTheNavigationStateTheLoginAndTheHealthBadge) {
    struct Case {
        const char *name;
        QString destination;
        QString subItem;
        bool hasEvent;
        bool authenticated;
        bool needsAttention;
        const char *top;
        const char *bottom;
    };
    const Case cases[] = {
        {"events list", "events", "", false, false, false, "events* printers devices kiosk setup_health", "settings"},
        {"event photos, signed in", "events", "photos", true, true, false,
         "events >photos* >collections >settings printers devices kiosk setup_health", "settings"},
        {"event collections, signed out", "events", "collections", true, false, false,
         "events >photos >settings printers devices kiosk setup_health", "settings"},
        {"event without sub-item", "events", "", true, false, false,
         "events >photos >settings printers devices kiosk setup_health", "settings"},
        {"set-up needs attention", "printers", "", false, false, true,
         "events printers* devices kiosk setup_health!", "settings"},
        {"settings", "settings", "", false, false, false, "events printers devices kiosk setup_health",
         "settings* >photo_pass >web_server"},
        {"photo pass", "photo_pass", "", false, false, false, "events printers devices kiosk setup_health",
         "settings >photo_pass* >web_server"},
        {"stored id no longer known", "old_page", "", false, false, false,
         "events printers devices kiosk setup_health", "settings"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(SidebarModel::rowsFor(QStringLiteral("top"), c.destination, c.subItem, c.hasEvent,
                                                 c.authenticated, c.needsAttention)),
                  QString::fromUtf8(c.top));
        EXPECT_EQ(describe(SidebarModel::rowsFor(QStringLiteral("bottom"), c.destination, c.subItem, c.hasEvent,
                                                 c.authenticated, c.needsAttention)),
                  QString::fromUtf8(c.bottom));
    }
}

TEST(SidebarRows, CarryTheLabelsAndIconsOfTheEntries) {
    const auto top = SidebarModel::rowsFor(QStringLiteral("top"), QStringLiteral("events"), QStringLiteral("photos"),
                                           true, true, false);
    QStringList labels, icons;
    for (const auto &row : top) {
        labels << row.label;
        icons << row.icon;
    }
    EXPECT_EQ(labels, (QStringList{"Events", "Photos", "Collections", "Event Settings", "Printers", "Devices",
                                   "Slideshow", "Setup & Health"}));
    EXPECT_EQ(icons, (QStringList{"event", "photo_library", "collections_bookmark", "settings_outlined", "print",
                                  "devices", "slideshow", "health_and_safety"}));
    const auto bottom = SidebarModel::rowsFor(QStringLiteral("bottom"), QStringLiteral("web_server"), {}, false, false,
                                              false);
    ASSERT_EQ(bottom.size(), 3u);
    EXPECT_EQ(bottom[1].label, QStringLiteral("Photo Pass"));
    EXPECT_EQ(bottom[1].icon, QStringLiteral("qr_code_2"));
    EXPECT_EQ(bottom[2].label, QStringLiteral("Web Server"));
    EXPECT_EQ(bottom[2].icon, QStringLiteral("public"));
}

TEST(Breadcrumbs, ShowTheDestinationTheOpenEventAndItsSubItem) {
    struct Case {
        const char *name;
        QString destination;
        QVariantMap event;
        QString subItem;
        const char *expected;
    };
    const Case cases[] = {
        {"set-up and health", "setup_health", {}, "", "Setup & Health"},
        {"event settings", "events", event("A", "Gala"), "settings", "Events(tap) > Gala > Event Settings"},
        {"event without sub-item", "events", event("A", "Gala"), "", "Events(tap) > Gala"},
        {"web server", "web_server", {}, "", "Web Server"},
        {"unknown id", "old_page", {}, "", "old_page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(Breadcrumbs::segmentsFor(c.destination, c.event, c.subItem)), QString::fromUtf8(c.expected));
    }
}

TEST(PageSwitch, ShowsThePageOfEachDestinationAndStartsAnotherEventAfresh) {
    struct Case {
        QString destination;
        QString subItem;
        QVariantMap event;
        const char *page;
        const char *key;
    };
    const Case cases[] = {
        {"events", "", {}, "EventsDestination", "EventsDestination"},
        {"events", "settings", event("A", "Gala"), "EventSettingsDestination", "A-settings-dest"},
        {"events", "collections", event("A", "Gala"), "EventCollectionsDestination", "A-collections"},
        {"events", "photos", event("A", "Gala"), "EventPhotosDestination", "A-view"},
        {"events", "", event("B", "Ball"), "EventPhotosDestination", "B-view"},
        {"events", "anything", event("B", "Ball"), "EventPhotosDestination", "B-view"},
        {"printers", "", {}, "PrintersDestination", "PrintersDestination"},
        {"devices", "", {}, "DevicesDestination", "DevicesDestination"},
        {"kiosk", "", {}, "KioskDestination", "KioskDestination"},
        {"photo_pass", "", {}, "PhotoPassDestination", "PhotoPassDestination"},
        {"web_server", "", {}, "WebServerDestination", "WebServerDestination"},
        {"setup_health", "", {}, "SetupHealthDestination", "SetupHealthDestination"},
        {"settings", "", {}, "SettingsDestination", "SettingsDestination"},
        {"old_page", "", {}, "EventsDestination", "EventsDestination"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.destination + QLatin1Char('/') + c.subItem).toStdString());
        const ShellBackend::Page page = ShellBackend::pageFor(c.destination, c.subItem, c.event);
        EXPECT_EQ(page.page, QString::fromUtf8(c.page));
        EXPECT_EQ(page.key, QString::fromUtf8(c.key));
        EXPECT_EQ(page.takesEvent, !c.event.isEmpty());
    }
}

TEST_F(ShellModelsTest, TappingARowNavigatesAndTheModelFollows) {
    SidebarModel top;
    top.setNavigation(nav.get());
    top.setAuthenticated(true);
    auto rowOf = [&](const QString &id, bool child) {
        for (int i = 0; i < int(top.rows().size()); ++i)
            if (top.rows()[size_t(i)].id == id && top.rows()[size_t(i)].isChild == child)
                return i;
        return -1;
    };
    top.activate(rowOf(QStringLiteral("printers"), false));
    EXPECT_EQ(nav->destination(), QStringLiteral("printers"));
    EXPECT_EQ(describe(top.rows()), QStringLiteral("events printers* devices kiosk setup_health"));

    nav->openEvent(event(QStringLiteral("A"), QStringLiteral("Gala")), QStringLiteral("photos"));
    EXPECT_EQ(top.rowCount(), 8);
    top.activate(rowOf(QStringLiteral("collections"), true));
    EXPECT_EQ(nav->subItem(), QStringLiteral("collections"));
    // Events always leads back to the list, closing the event.
    top.activate(rowOf(QStringLiteral("events"), false));
    EXPECT_EQ(nav->destination(), QStringLiteral("events"));
    EXPECT_FALSE(nav->hasEvent());
    EXPECT_EQ(top.rowCount(), 5);

    SidebarModel bottom;
    bottom.setGroup(QStringLiteral("bottom"));
    bottom.setNavigation(nav.get());
    bottom.activate(0);
    EXPECT_EQ(nav->destination(), QStringLiteral("settings"));
    ASSERT_EQ(bottom.rowCount(), 3);
    bottom.activate(2);
    EXPECT_EQ(nav->destination(), QStringLiteral("web_server"));
}

TEST_F(ShellModelsTest, TheFirstBreadcrumbLeadsBackToTheEventsListOnlyFromAnEvent) {
    Breadcrumbs crumbs;
    crumbs.setNavigation(nav.get());
    nav->navigateToDestination(QStringLiteral("devices"));
    crumbs.activate(0);
    EXPECT_EQ(nav->destination(), QStringLiteral("devices"));
    nav->openEvent(event(QStringLiteral("A"), QStringLiteral("Gala")), QStringLiteral("settings"));
    crumbs.activate(1); // the event's name is not tappable
    EXPECT_TRUE(nav->hasEvent());
    crumbs.activate(0);
    EXPECT_FALSE(nav->hasEvent());
    EXPECT_EQ(nav->destination(), QStringLiteral("events"));
    EXPECT_TRUE(nav->subItem().isEmpty());
}
