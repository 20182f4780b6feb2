#pragma once

// The event photos view's page backend, living as long as the view of one event: the
// current page of photos (filtered by the debug search), the selection across pages, and
// the view's flows: print (copies, QR choice, the event's size overrides, a manual print),
// delete, cloud refresh, the outside addresses and the two per-photo dialogs. A flow that
// awaits a dialog or a call stops quietly when the view (or the asking tile) has gone.
//
//   EventPhotosBackend { id: backend; scope: screen.scope; event: screen.event }
//   GridView { model: backend.photos }

#include "models/photo.h"
#include "providers.h"
#include "ui/debouncer.h"
#include "ui/list_model.h"
#include "ui/photopass/photo_pass_issuer.h"

#include <QObject>
#include <QPointer>
#include "ui/scope_backend.h"
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class PhotoController;
class PrintController;
class QuillonApiController;
class QQmlEngine;
class ThumbnailDecoder;

// The tiles of the grid: the page's photos that pass the search, with their selection.
class PhotoGridModel : public VectorListModel<Photo> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { FileIdRole = Qt::UserRole + 1, ThumbnailRole, SourceRole, SelectedRole, PhonesRole, EmailsRole,
                HasContactRole };
    explicit PhotoGridModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<Photo> rows, std::vector<bool> selected);
    void setSelected(std::vector<bool> selected);

signals:
    void countChanged();

protected:
    QVariant value(const Photo &photo, int role) const override;

private:
    std::vector<bool> _selected;
    int rowOf(const Photo *photo) const { return int(photo - _rows.data()); }
};

class EventPhotosBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The open event as navigation holds it ({"eventcode", "name", ...}).
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString eventcode READ eventcode NOTIFY eventChanged)
    Q_PROPERTY(QString eventName READ eventName NOTIFY eventChanged)
    Q_PROPERTY(QObject *photos READ photos CONSTANT)
    // False until the first page has arrived (the grid shows a progress indicator).
    Q_PROPERTY(bool loaded READ loaded NOTIFY pageChanged)
    Q_PROPERTY(int photosCount READ photosCount NOTIFY pageChanged)
    Q_PROPERTY(int page READ page NOTIFY pagingChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY pagingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    // "No photos match "<query>"" while a query hides every photo of the page; else "".
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY pageChanged)
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY stateChanged)
    // The event is followed by the cloud sync ("Refresh" shows).
    Q_PROPERTY(bool watched READ watched NOTIFY stateChanged)
public:
    static constexpr int searchDelayMs = 250;
    static constexpr int firstPageSize = 10;
    // Where "SLIDESHOW" leads: the slideshow site's login page.
    static inline const QString slideshowLoginUrl = QStringLiteral("https://slideshow.quillon.app/login?src=velloway");

    explicit EventPhotosBackend(QObject *parent = nullptr);
    ~EventPhotosBackend() override;

    QVariantMap event() const { return _event; }
    void setEvent(const QVariantMap &event);
    QString eventcode() const { return _event.value(QStringLiteral("eventcode")).toString(); }
    QString eventName() const { return _event.value(QStringLiteral("name")).toString(); }
    QObject *photos() { return &_grid; }
    bool loaded() const { return _pagePhotos.has_value(); }
    int photosCount() const { return _photosCount; }
    int page() const { return _page; }
    int pageSize() const { return _pageSize; }
    int selectedCount() const { return int(_selected.size()); }
    QString searchQuery() const { return _searchQuery; }
    QString noMatchText() const;
    bool debugMode() const { return _debugMode; }
    bool watched() const { return _watched; }
    const std::vector<Photo> &selection() const { return _selected; }

    void classBegin() override;
    void componentComplete() override;

    Q_INVOKABLE void changePage(int page, int pageSize);
    // The search field: the text applies 250 ms after its last change; clearSearch at once.
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void clearSearch();
    void applySearch(const QString &text);

    // Selection.
    Q_INVOKABLE void toggle(const QString &fileId);
    Q_INVOKABLE void selectPage();
    Q_INVOKABLE void deselectPage();
    Q_INVOKABLE void deselectAll();

    // The tile's and the toolbar's actions.
    Q_INVOKABLE void printPhoto(const QString &fileId);
    Q_INVOKABLE void printSelection();
    Q_INVOKABLE void deletePhoto(const QString &fileId);
    Q_INVOKABLE void deleteSelection();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void showSizeOverrides();
    Q_INVOKABLE void showAutoprintTypes();
    Q_INVOKABLE void showPhotoPass();
    Q_INVOKABLE void openSlideshow();
    Q_INVOKABLE void openGallery();
    Q_INVOKABLE void openFolder();
    Q_INVOKABLE void showPhotoInfo(const QString &fileId);
    Q_INVOKABLE void showDebugPrintInfo(const QString &fileId);

    // The flows, for callers that wait for them (tests). A tile's print passes its photo;
    // none prints the selection.
    QCoro::Task<void> printFlow(std::optional<Photo> tilePhoto);
    QCoro::Task<void> deleteFlow(std::optional<Photo> tilePhoto);
    QCoro::Task<void> debugPrintInfoFlow(Photo photo);
    // "Issue Photo Pass", to its end (the passes printed) or until it stops.
    QCoro::Task<void> photoPassFlow() const { return _photoPass.showPhotoPassDialog(_event); }

    // Starts decoding the thumbnails of an event's first page for `owner` before its view is
    // made (the view asks for the same ones once made; `owner` then forgets them).
    static void prefetchFirstPage(QQmlEngine *engine, AppScope *scope, const QString &eventcode, const void *owner);

    // The gallery page of an event under the cloud API address.
    static QString galleryUrl(const QString &apiUrl, const QString &eventcode);
    // The page's photos a (trimmed, lower-case) query keeps: those with a phone number or
    // e-mail address containing it, in lower case.
    static std::vector<Photo> filterPhotos(const std::vector<Photo> &photos, const QString &query);

signals:
    void eventChanged();
    void pageChanged();
    void pagingChanged();
    void selectionChanged();
    void searchQueryChanged();
    void stateChanged();

private:
    void attach() override;
    void _load();
    void _readPage();
    void _readState();
    void _updateGrid();
    void _prefetch(const std::vector<Photo> &shown);
    void _setSelection(std::vector<Photo> selection);
    std::optional<Photo> _pagePhoto(const QString &fileId) const;
    bool _onPage(const Photo &photo) const;
    PhotoController *_photoController() const;
    PrintController *_printController() const;
    QuillonApiController *_api() const;

    QVariantMap _event;
    std::optional<std::vector<Photo>> _pagePhotos;
    int _photosCount = 0;
    int _page = 0;
    int _pageSize = firstPageSize;
    std::vector<Photo> _selected;
    QString _searchQuery;
    Debouncer _searchDelay{searchDelayMs};
    bool _debugMode = false;
    bool _watched = false;
    PhotoGridModel _grid;
    std::weak_ptr<ThumbnailDecoder> _thumbnails;
    QStringList _prefetched; // the tiles last asked for
    int _prefetchTurn = 0;
    PhotoPassIssuer _photoPass;
    std::vector<QMetaObject::Connection> _connections;
};
