#pragma once

// The dialogs around an event's cloud collections, by kind, over the dialog service, and
// what the collections page and its dialogs share: a collection as the dialogs receive it,
// its shown name, and taking a deleted collection out of the event's cache.
//
//   collection_dialogs::showCollectionDetailDialog(dialogs, event, collection, page);
//   dialogs.script(collection_dialogs::share, QVariant()); // tests: closed at once

#include "models/collection.h"
#include "ui/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QPointer>

class AppScope;
class PhotoController;
class QuillonApiController;

namespace collection_dialogs {

inline const QString detail = QStringLiteral("collectionDetail");
inline const QString share = QStringLiteral("collectionShare");

// The scope's controllers, or null when the scope (the station) is gone.
QPointer<QuillonApiController> apiOf(const QPointer<AppScope> &scope);
QPointer<PhotoController> photosOf(const QPointer<AppScope> &scope);

// {"id", "eventcode", "name", "thumbUrl", "photoCount", "contactEmail", "contactPhone",
// "createdAt" (µs since the epoch)}; an absent field is left out.
QVariantMap toVariant(const Collection &collection);
Collection fromVariant(const QVariantMap &map);

// The name, or "Untitled Collection" when it is absent or only blanks.
QString displayName(const Collection &collection);

// Asks "Delete?", deletes the collection in the cloud and takes it out of the event's cache
// (a later refresh only merges, so its card would come back); a failure shows "Delete
// failed: …" while the caller lives. Whether it was deleted. Takes references and copies
// them before suspending (HACKING.md).
QCoro::Task<bool> confirmAndDelete(const QPointer<AppScope> &scope, const QPointer<QObject> &caller,
                                   const QString &eventcode, const QString &id);

// Writes the collection into its stored photos' membership ("collection_ids"), from the
// cloud's list of its photos. Failures reach the caller; the controllers may go meanwhile
// (the station closing), which ends it quietly. Takes references and copies them before
// suspending (HACKING.md).
QCoro::Task<void> syncMembership(const QPointer<QuillonApiController> &api, const QPointer<PhotoController> &photos,
                                 const QString &eventcode, const QString &collectionId);

// The collection with its stored photos. `changed` (the collections page, or null) is told
// when the dialog deleted the collection; the dialog ends when it closes.
QCoro::Task<void> showCollectionDetailDialog(DialogService &dialogs, QVariantMap event, Collection collection,
                                             QObject *changed);
// "Send Collection"; ends when it closes.
QCoro::Task<void> showCollectionShareDialog(DialogService &dialogs, QVariantMap event, Collection collection);

} // namespace collection_dialogs
