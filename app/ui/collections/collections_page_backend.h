#pragma once

// The page backend of an event's "Collections": the cards of the event's cached cloud
// collections (cover, count, age), the debug-only search, paging by 8, 16 or 32, the
// refresh that merges the cloud's list into the cache and writes collection membership
// onto the stored photos, and the card actions (view, send, delete). It lives as long as
// the page; a flow that ends after the page has gone changes nothing on screen.
//
//   CollectionsPageBackend { id: backend; scope: page.scope; event: page.event }
//   Repeater { model: backend.cards; CollectionGridCard { ... } }

#include "models/collection.h"
#include "models/photo.h"
#include "ui/debouncer.h"
#include "ui/list_model.h"
#include "ui/scope_backend.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class PhotoController;
class PrintController;
class QuillonApiController;

// One card: the collection, its cover (the newest stored photo whose file exists) and the
// count on its badge.
struct CollectionRow {
    Collection collection;
    std::optional<Photo> cover;
    qint64 count = 0;
};

// The cards of the current page.
class CollectionCardsModel : public VectorListModel<CollectionRow> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        CoverRole,    // the cover's thumbnail address, "" without a cover
        ThumbUrlRole, // the cloud's thumbnail as a web address, "" when there is none
        CountRole,
        AgeRole,
        DateRole, // "M/d/yy h:mmAM", "" without a creation time
        PhonesRole,
        EmailsRole,
    };
    explicit CollectionCardsModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;

    // Ages are worked out against `now`.
    void setRows(std::vector<CollectionRow> rows, QDateTime now);

signals:
    void countChanged();

protected:
    QVariant value(const CollectionRow &row, int role) const override;

private:
    QDateTime _now;
};

class CollectionsPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The page's event as navigation holds it ({"eventcode", "name", ...}).
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString eventcode READ eventcode NOTIFY eventChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // What the body shows: "loading", "error", "empty", "noMatch" or "grid".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY stateChanged)
    // Every row (the header's count), and the rows that pass the search.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY rowsChanged)
    Q_PROPERTY(QObject *cards READ cards CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY rowsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY rowsChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY rowsChanged)
    Q_PROPERTY(bool paginationShown READ paginationShown NOTIFY rowsChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY rowsChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY rowsChanged)
    // "Page 1 of 2"
    Q_PROPERTY(QString pageText READ pageText NOTIFY rowsChanged)
    // The applied search: trimmed, lower case.
    Q_PROPERTY(QString searchText READ searchText NOTIFY rowsChanged)
    // "No collections match "<search>""
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY rowsChanged)
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY debugModeChanged)
    Q_PROPERTY(QVariantList pageSizes READ pageSizes CONSTANT)
public:
    static constexpr int searchDelayMs = 250;
    // An incremental refresh merges the collections made in this many last seconds.
    static constexpr qint64 recentSeconds = 1800;
    static constexpr int defaultPageSize = 16;
    static constexpr int cellWidth = 220;

    explicit CollectionsPageBackend(QObject *parent = nullptr);
    ~CollectionsPageBackend() override;

    QVariantMap event() const { return _event; }
    void setEvent(const QVariantMap &event);
    QString eventcode() const { return _event.value(QStringLiteral("eventcode")).toString(); }
    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    QString errorText() const { return _errorText.value_or(QString()); }
    QString bodyState() const;
    int rowCount() const { return int(_rows.size()); }
    int matchCount() const { return int(_matches.size()); }
    QObject *cards() { return &_cards; }
    const std::vector<CollectionRow> &rows() const { return _rows; }
    int page() const { return _page; }
    int pageSize() const { return _pageSize; }
    int pageCount() const;
    bool paginationShown() const { return matchCount() > _pageSize; }
    bool canGoBack() const { return _page >= 1; }
    bool canGoForward() const { return (_page + 1) * _pageSize < matchCount(); }
    QString pageText() const;
    QString searchText() const { return _searchText; }
    QString noMatchText() const;
    bool debugMode() const { return _debugMode; }
    QVariantList pageSizes() const { return {8, 16, 32}; }

    // The header and the error state.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setPageSize(int size);
    Q_INVOKABLE void previousPage();
    Q_INVOKABLE void nextPage();
    // The search field: the text applies 250 ms after its last change; clearSearch at once.
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void applySearch(const QString &text);
    // The card's actions, by collection id.
    Q_INVOKABLE void view(const QString &id);
    Q_INVOKABLE void share(const QString &id);
    Q_INVOKABLE void deleteCollection(const QString &id);
    // The collection detail dialog deleted a collection of this event.
    Q_INVOKABLE void collectionChanged();

    // Columns of the grid for a width: one per 220 px, 1 to 6.
    Q_INVOKABLE static int columnsFor(qreal width);

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> buildFromCache();
    QCoro::Task<void> refreshFlow(bool fullLoad);
    QCoro::Task<void> deleteFlow(Collection collection);

    // The cached list with the fetched collections put in by id (nothing removed), newest
    // first, those without a creation time last.
    static std::vector<Collection> mergeCollections(std::vector<Collection> cached,
                                                    const std::vector<Collection> &fetched);
    // The rows in the collections' order: cover and count from the event's stored photos.
    static std::vector<CollectionRow> buildRows(const PhotoController &photos, const QString &eventcode,
                                                const std::vector<Collection> &collections);
    // The rows whose phone or e-mail address, in lower case, contains `search` (all rows
    // for an empty search).
    static std::vector<CollectionRow> filterRows(const std::vector<CollectionRow> &rows, const QString &search);

signals:
    void eventChanged();
    void stateChanged();
    void rowsChanged();
    void debugModeChanged();

private:
    void attach() override;
    void _readDebugMode();
    void _setRows(std::vector<CollectionRow> rows);
    void _updateCards();
    std::optional<Collection> _collection(const QString &id) const;
    QuillonApiController *_api() const;
    PhotoController *_photoController() const;

    QVariantMap _event;
    bool _loading = true;
    bool _refreshing = false;
    std::optional<QString> _errorText;
    std::vector<CollectionRow> _rows;
    std::vector<CollectionRow> _matches;
    int _page = 0;
    int _pageSize = defaultPageSize;
    QString _searchText;
    Debouncer _searchDelay{searchDelayMs};
    bool _debugMode = false;
    CollectionCardsModel _cards;
    std::vector<QMetaObject::Connection> _connections;
};
