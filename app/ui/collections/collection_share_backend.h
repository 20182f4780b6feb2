#pragma once

// The backend of "Send Collection": the recipients as the collection gives them at
// opening, and the send (the cloud sends the collection's link). It lives as long as the
// dialog; the dialog closes on success and stays open with its texts on failure.
//
//   CollectionShareBackend {
//       scope: dialog.scope
//       event: dialog.dialogArguments.event
//       collection: dialog.dialogArguments.collection
//       onCloseRequested: dialog.finish(null)
//   }

#include "models/collection.h"
#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class CollectionShareBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY inputsChanged)
    Q_PROPERTY(QVariantMap collection READ collection WRITE setCollection NOTIFY inputsChanged)
    // The fields' texts at opening.
    Q_PROPERTY(QString initialEmail READ initialEmail NOTIFY inputsChanged)
    Q_PROPERTY(QString initialPhone READ initialPhone NOTIFY inputsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    explicit CollectionShareBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QVariantMap event() const { return _event; }
    void setEvent(const QVariantMap &event);
    QVariantMap collection() const;
    void setCollection(const QVariantMap &collection);
    QString initialEmail() const { return _collection.contactEmail.value_or(QString()); }
    QString initialPhone() const { return _collection.contactPhone.value_or(QString()); }
    bool sending() const { return _sending; }

    // "Send" with the two fields' texts.
    Q_INVOKABLE void send(const QString &emails, const QString &phones);
    QCoro::Task<void> sendFlow(QString emails, QString phones);

signals:
    void inputsChanged();
    void sendingChanged();
    void closeRequested();

private:
    void attach() override {}

    QVariantMap _event;
    Collection _collection;
    bool _sending = false;
};
