#pragma once

// The backend of the collection detail dialog, living as long as the dialog: the shown
// collection (the cloud's fresh copy once it arrives), its stored photos whose files are
// on disk, the meta strip, and the dialog's flows (print one or all, send, delete). The
// fresh copy and the photo load start side by side when the dialog opens; each applies its
// own result only while the dialog is shown.
//
//   CollectionDetailBackend {
//       scope: dialog.scope
//       event: dialog.dialogArguments.event
//       collection: dialog.dialogArguments.collection
//       changeTarget: dialog.dialogArguments.changed || null
//       onCloseRequested: dialog.finish(null)
//   }

#include "models/collection.h"
#include "models/photo.h"
#include "ui/scope_backend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

class CollectionDetailBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    // The shown collection, in the dialogs' map form (collection_dialogs::toVariant).
    Q_PROPERTY(QVariantMap collection READ collection WRITE setCollection NOTIFY collectionChanged)
    // Told when this dialog deleted its collection (the collections page).
    Q_PROPERTY(QObject *changeTarget READ changeTarget WRITE setChangeTarget NOTIFY changeTargetChanged)
    // The header: the name ("Untitled Collection" without one) and the id.
    Q_PROPERTY(QString title READ title NOTIFY collectionChanged)
    Q_PROPERTY(QString collectionId READ collectionId NOTIFY collectionChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY stateChanged)
    // What the photo area shows: "loading", "error", "empty" or "grid".
    Q_PROPERTY(QString photoArea READ photoArea NOTIFY stateChanged)
    // The empty case's line and, when the cloud has photos of it, the line under it.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY stateChanged)
    // [{"fileId", "thumbnail"}], newest first.
    Q_PROPERTY(QVariantList photos READ photoTiles NOTIFY stateChanged)
    // [{"icon", "text"}]; empty when the strip is not shown.
    Q_PROPERTY(QVariantList metaItems READ metaItems NOTIFY stateChanged)
    Q_PROPERTY(bool canPrintAll READ canPrintAll NOTIFY stateChanged)
public:
    explicit CollectionDetailBackend(QObject *parent = nullptr);
    ~CollectionDetailBackend() override;

    QVariantMap event() const { return _event; }
    void setEvent(const QVariantMap &event);
    QString eventcode() const { return _event.value(QStringLiteral("eventcode")).toString(); }
    QVariantMap collection() const;
    void setCollection(const QVariantMap &collection);
    const Collection &shownCollection() const { return _collection; }
    QObject *changeTarget() const { return _changeTarget; }
    void setChangeTarget(QObject *target);
    QString title() const;
    QString collectionId() const { return _collection.id; }
    bool loading() const { return _loading; }
    QString errorText() const { return _errorText.value_or(QString()); }
    bool printing() const { return _printing; }
    QString photoArea() const;
    QString emptyText() const;
    QString emptyDetail() const;
    QVariantList photoTiles() const;
    QVariantList metaItems() const;
    bool canPrintAll() const { return !_printing && _photos && !_photos->empty(); }
    const std::optional<std::vector<Photo>> &photos() const { return _photos; }
    std::optional<qint64> total() const { return _total; }

    void classBegin() override;

    // "Refresh photos" and "Retry".
    Q_INVOKABLE void refreshPhotos();
    Q_INVOKABLE void printPhoto(const QString &fileId);
    Q_INVOKABLE void printAll();
    Q_INVOKABLE void share();
    Q_INVOKABLE void deleteCollection();

    // The flows, for callers that wait for them (tests). A photo prints it alone; none
    // prints every shown photo.
    QCoro::Task<void> loadPhotos();
    QCoro::Task<void> refreshCollection();
    QCoro::Task<void> printFlow(std::optional<Photo> photo);
    QCoro::Task<void> deleteFlow();

    // The meta strip for a number of photos on disk (none: not loaded yet) out of `total`
    // stored, with the contacts when they are shown.
    static QVariantList metaItemsFor(const std::optional<qint64> &onDisk, const std::optional<qint64> &total,
                                     const Collection &collection, bool showContacts);

signals:
    void eventChanged();
    void collectionChanged();
    void changeTargetChanged();
    void stateChanged();
    // The dialog closes (its collection was deleted).
    void closeRequested();

private:
    void attach() override;

    QVariantMap _event;
    Collection _collection;
    QPointer<QObject> _changeTarget;
    std::optional<std::vector<Photo>> _photos;
    std::optional<qint64> _total;
    bool _loading = true;
    std::optional<QString> _errorText;
    bool _printing = false;
    bool _debugMode = false;
    std::vector<QMetaObject::Connection> _connections;
};
