#pragma once

// The "Sync Options" choices: how far back an event's photos are fetched when it starts
// syncing. "Start Sync" answers the choice's start time, worked out on absolute time from
// the moment it is pressed (so an hour back is an hour back across a daylight-saving
// change), or "all" for the whole history; "Cancel" answers "cancel". The flows read the
// answer through event_dialogs::showSyncDownloadLimitDialog.
//
//   SyncOptions.choices            // [{"value", "title", "subtitle", "dividerBefore"}]
//   dialog.finish(SyncOptions.answer(selected))

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

#include <QtQml/qqmlregistration.h>

enum class SyncLimit { now, oneHour, threeHours, sixHours, oneDay, twoDays, all };

class SyncOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)
    // The choice selected when the dialog opens ("oneHour").
    Q_PROPERTY(QString initialChoice READ initialChoice CONSTANT)
public:
    explicit SyncOptions(QObject *parent = nullptr) : QObject(parent) {}

    static QVariantList choices();
    static QString initialChoice() { return valueName(SyncLimit::oneHour); }
    // "Start Sync" now with this choice (its value name): the start time in local time, or
    // "all"; an unknown name answers "cancel".
    Q_INVOKABLE static QVariant answer(const QString &choice);

    static QString valueName(SyncLimit limit);
    static std::optional<SyncLimit> fromName(const QString &name);
    // The start for a press at `now`; none for the whole history.
    static std::optional<QDateTime> startTime(SyncLimit limit, const QDateTime &now);
};
