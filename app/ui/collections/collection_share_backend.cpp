#include "ui/collections/collection_share_backend.h"

#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "ui/collections/collection_dialogs.h"

#include <QPointer>

void CollectionShareBackend::setEvent(const QVariantMap &event) {
    if (_event == event)
        return;
    _event = event;
    emit inputsChanged();
}

QVariantMap CollectionShareBackend::collection() const { return collection_dialogs::toVariant(_collection); }

void CollectionShareBackend::setCollection(const QVariantMap &collection) {
    _collection = collection_dialogs::fromVariant(collection);
    emit inputsChanged();
}

void CollectionShareBackend::send(const QString &emails, const QString &phones) {
    if (!_sending)
        sendFlow(emails, phones);
}

QCoro::Task<void> CollectionShareBackend::sendFlow(QString emailsText, QString phonesText) {
    QPointer<CollectionShareBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    auto *api = scope ? qobject_cast<QuillonApiController *>(scope->quillonApiController()) : nullptr;
    if (!api)
        co_return;
    // Lists go as typed (trimmed): the cloud splits and checks them.
    const QString emails = emailsText.trimmed();
    const QString phones = phonesText.trimmed();
    if (emails.isEmpty() && phones.isEmpty()) {
        scope->notices()->showSnackBar(QStringLiteral("Enter at least one email or phone number"));
        co_return;
    }
    _sending = true;
    emit sendingChanged();
    const QString code = _event.value(QStringLiteral("eventcode")).toString();
    const QString id = _collection.id;
    const std::optional<QString> email = emails.isEmpty() ? std::nullopt : std::optional<QString>(emails);
    const std::optional<QString> phone = phones.isEmpty() ? std::nullopt : std::optional<QString>(phones);
    try {
        co_await api->shareCollection(code, id, email, phone);
    } catch (const std::exception &error) {
        if (self && scope) {
            self->_sending = false;
            emit self->sendingChanged();
            scope->notices()->showSnackBar(QStringLiteral("Send failed: ") + failureText(error), true);
        }
        co_return;
    }
    if (!self || !scope)
        co_return;
    emit self->closeRequested();
    scope->notices()->showSnackBar(QStringLiteral("Collection sent successfully"));
}
