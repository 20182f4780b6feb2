/*
 * Adds a local event whose photos come from a badge service's queue. The queue is found either
 * through a pairing code, which one GET to the badge service turns into a queue address and key,
 * or through an address and key typed by the user. submitPairCode and submitManual ignore calls
 * while _busy is set. The flows validate their input, set _busy, then await _createEvent, which
 * draws an unused EXT- code, creates the event, asks the Sync Options and stores the queue as the
 * event's source before emitting finished. Every failure path in the flows goes through _fail,
 * which shows the text and clears _busy so the form can be sent again.
 */
#include "ui/events/external_event_backend.h"

#include "controllers/events_controller.h"
#include "controllers/photo_controller.h"
#include "controllers/quillon_api_controller.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/http_client.h"
#include "platform/log.h"

#include <QPointer>
#include <QUrl>

namespace external_event {

QCoro::Task<bool> showExternalEventDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(dialogKind, none);
    // Only a boolean true counts as success; an invalid answer or one of any other type gives
    // false.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

} // namespace external_event

namespace {

const QString kConnectionFailed = QStringLiteral("Connection failed. Check your network.");
const QString kHttpsOnly = QStringLiteral("URL must use HTTPS");

// A pairing answer that cannot be used; its text is what the form shows.
struct PairingRefused {
    QString text;
};

struct Pairing {
    QString queueUrl;
    QString apiKey;
    QString eventName;
};

// Absent and null are treated alike: nullopt for an optional key, a refusal for a required one. A
// present non-string value is always refused. A required key therefore never returns nullopt,
// which the dereferences in readPairing rely on.
std::optional<QString> textField(const nlohmann::ordered_json &body, const char *key, bool required) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required)
            throw PairingRefused{kConnectionFailed};
        return std::nullopt;
    }
    if (!it->is_string())
        throw PairingRefused{kConnectionFailed};
    return QString::fromStdString(it->get<std::string>());
}

Pairing readPairing(const QByteArray &bytes) {
    // Parsed without exceptions: malformed bytes give a discarded value, which is not an object
    // and so ends as the generic connection message.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(),
                                                                      nullptr, false);
    if (!body.is_object())
        throw PairingRefused{kConnectionFailed};
    Pairing pairing;
    pairing.queueUrl = *textField(body, "queueUrl", true);
    pairing.apiKey = *textField(body, "apiKey", true);
    // A missing or null eventName becomes "Badge Event"; an empty string is kept as it is.
    pairing.eventName = textField(body, "eventName", false).value_or(QStringLiteral("Badge Event"));
    // The queue is polled with the key: only over https, to a named host.
    if (!PhotoController::isBadgeQueueAddress(pairing.queueUrl))
        throw PairingRefused{kHttpsOnly};
    return pairing;
}

} // namespace

// Each backend seeds its code generator from one draw of the global generator; seedCodes can
// replace that seed.
ExternalEventBackend::ExternalEventBackend(QObject *parent)
    : ScopeBackend(parent), _random(QRandomGenerator::global()->generate()) {}

void ExternalEventBackend::setManual(bool manual) {
    // Setting the same form again emits nothing and keeps the error text.
    if (_manual == manual)
        return;
    _manual = manual;
    _errorText.clear();
    emit formChanged();
    emit stateChanged();
}

void ExternalEventBackend::toggleKeyVisible() {
    _keyVisible = !_keyVisible;
    emit formChanged();
}

QString ExternalEventBackend::queueUrlHint() const {
    // Without a scope or database the hint uses the default address, so the field always shows a
    // hint.
    const QString base = scope() && scope()->database() ? badgeServiceUrl(*scope()->database()) : defaultBadgeServiceUrl;
    return base + QStringLiteral("/api/print/events/.../queue?apiKey=...");
}

void ExternalEventBackend::_fail(const QString &text) {
    _errorText = text;
    // Clearing _busy here is what lets the user submit again after a failure.
    _busy = false;
    emit stateChanged();
}

// ---- Pure parts ----

QString ExternalEventBackend::generateEventCode(QRandomGenerator &random) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString code = QStringLiteral("EXT-");
    // Each of the six draws picks an index from 0 to 35 of the 36-character alphabet, so every
    // code is ten characters long: "EXT-" followed by six.
    for (int i = 0; i < 6; ++i)
        code += alphabet.at(int(random.bounded(quint32(alphabet.size()))));
    return code;
}

QString ExternalEventBackend::badgeServiceUrl(Database &db) {
    QString base = defaultBadgeServiceUrl;
    // A stored value is used only when it is a JSON string that isAllowedApiUrl accepts; anything
    // else keeps the default, and a rejected string is logged without its value.
    if (const auto stored = QuillonApiController::configStore(db).get(badgeServiceKey); stored && stored->is_string()) {
        const QString value = QString::fromStdString(stored->get<std::string>());
        if (QuillonApiController::isAllowedApiUrl(QUrl(value, QUrl::StrictMode)))
            base = value;
        else
            devLog(QStringLiteral("[external-event] The badge service address is not https; using the default"));
    }
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString ExternalEventBackend::pairedQueueUrl(const QString &queueUrl, const QString &apiKey) {
    QUrl url(queueUrl, QUrl::StrictMode);
    // setQuery replaces the whole query the service sent, leaving only apiKey. The key is
    // percent-encoded, so "a b&c" goes in as "a%20b%26c" and cannot start a second parameter.
    url.setQuery(QStringLiteral("apiKey=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey)), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString ExternalEventBackend::typedQueueUrl(const QString &address, const QString &key) {
    // Without a key the address is returned untouched, even if it already carries an apiKey.
    if (key.isEmpty())
        return address;
    QUrl url(address);
    QStringList items;
    const QString query = url.query(QUrl::FullyEncoded);
    // Items are compared by their decoded name, so "apiKey=old" and "api%4Bey=old" are both
    // dropped. Every other item is kept in order and the new key goes last: "?x=1&apiKey=old" with
    // key "new" gives "?x=1&apiKey=new".
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        if (QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8()) != QLatin1String("apiKey"))
            items << item;
    items << QStringLiteral("apiKey=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
    url.setQuery(items.join(QLatin1Char('&')), QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

QString ExternalEventBackend::pairCodeWithoutSeparators(const QString &typed) {
    QString code;
    code.reserve(typed.size());
    // Any whitespace and any character of Unicode's dash-punctuation category, such as a hyphen or
    // an en dash, is dropped; all other characters, letters of either case included, are kept.
    for (const QChar c : typed)
        if (!c.isSpace() && c.category() != QChar::Punctuation_Dash)
            code += c;
    return code;
}

QString ExternalEventBackend::pairCodeFieldText(const QString &typed) const {
    // Six is the pairing code's length; pairFlow rejects any other length after the same cleaning.
    return pairCodeWithoutSeparators(typed).left(6);
}

QString ExternalEventBackend::pairingStatusText(int status) {
    if (status == 404)
        return QStringLiteral("Invalid or expired pairing code");
    if (status == 429)
        return QStringLiteral("Too many attempts. Please wait a moment.");
    // Any other status is shown with its number: 500 gives "Failed to resolve pairing code (500)".
    return QStringLiteral("Failed to resolve pairing code (%1)").arg(status);
}

std::optional<QString> ExternalEventBackend::sinceFor(const event_dialogs::SyncChoice &choice, const QDateTime &now) {
    switch (choice.kind) {
    case event_dialogs::SyncChoice::allImages: return std::nullopt;
    // Cancel stores the current time, so only photos from now on are fetched; since stores the
    // chosen start. Both are converted to UTC with milliseconds.
    case event_dialogs::SyncChoice::cancel: return now.toUTC().toString(Qt::ISODateWithMs);
    case event_dialogs::SyncChoice::since: return choice.start.toUTC().toString(Qt::ISODateWithMs);
    }
    // Reached only for a kind outside the three cases, which is treated as the whole history.
    return std::nullopt;
}

// ---- Submissions ----

void ExternalEventBackend::submitPairCode(const QString &code) {
    // Submissions while a flow is running are dropped; the flows check _busy again for callers
    // that start them directly.
    if (!_busy)
        pairFlow(code);
}

void ExternalEventBackend::submitManual(const QString &name, const QString &url, const QString &key) {
    if (!_busy)
        manualFlow(name, url, key);
}

QCoro::Task<void> ExternalEventBackend::pairFlow(QString typed) {
    if (_busy)
        co_return;
    QPointer<ExternalEventBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    auto *api = scope ? qobject_cast<QuillonApiController *>(scope->quillonApiController()) : nullptr;
    if (!api)
        co_return;
    // Cleaned and upper-cased before any check: " abc-12x " becomes "ABC12X". An empty code or one
    // of the wrong length sets the error without setting _busy, so no request is made.
    const QString code = pairCodeWithoutSeparators(typed).toUpper();
    if (code.isEmpty()) {
        _errorText = QStringLiteral("Enter the pairing code from the badge dashboard");
        emit stateChanged();
        co_return;
    }
    if (code.size() != 6) {
        _errorText = QStringLiteral("Pairing code must be 6 characters");
        emit stateChanged();
        co_return;
    }
    _errorText.clear();
    _busy = true;
    emit stateChanged();
    try {
        // The code is one path segment, whatever it holds.
        const QUrl url(badgeServiceUrl(*scope->database()) + QStringLiteral("/api/print/pair/") +
                           QuillonApiController::segment(code),
                       QUrl::StrictMode);
        // throwOnStatus is off, so a 404 or 429 comes back as a status for pairingStatusText
        // instead of throwing; the body is capped at 1 MiB and the wait at _pairingTimeoutMs.
        HttpRequestOptions options;
        options.timeoutMs = _pairingTimeoutMs;
        options.throwOnStatus = false;
        options.maxBodyBytes = 1024 * 1024;
        const HttpClientResponse response = co_await api->http().get(url, options);
        // The backend may be gone once the request returns; in that case nothing more is done, and
        // every later access goes through self.
        if (!self)
            co_return;
        if (response.status != 200) {
            self->_fail(pairingStatusText(response.status));
            co_return;
        }
        // readPairing may throw PairingRefused, which the first catch turns into its own text.
        const Pairing pairing = readPairing(response.body);
        const QString queueUrl = pairedQueueUrl(pairing.queueUrl, pairing.apiKey);
        co_await self->_createEvent(pairing.eventName, queueUrl, pairing.apiKey);
    } catch (const PairingRefused &refused) {
        if (self)
            self->_fail(refused.text);
    } catch (const std::exception &error) {
        // Other errors are logged with their message, but the form shows only the generic network
        // text.
        devLog(QStringLiteral("[external-event] Pairing failed: ") + errorMessage(error));
        if (self)
            self->_fail(kConnectionFailed);
    }
}

QCoro::Task<void> ExternalEventBackend::manualFlow(QString nameText, QString urlText, QString key) {
    if (_busy)
        co_return;
    QPointer<ExternalEventBackend> self(this);
    // Validation works on the trimmed texts and stops at the first problem: the name, then the
    // address, then the https prefix together with isBadgeQueueAddress.
    const QString name = nameText.trimmed();
    const QString url = urlText.trimmed();
    QString invalid;
    if (name.isEmpty())
        invalid = QStringLiteral("Event name is required");
    else if (url.isEmpty())
        invalid = QStringLiteral("Endpoint URL is required");
    else if (!url.startsWith(QLatin1String("https://")) || !PhotoController::isBadgeQueueAddress(url))
        invalid = kHttpsOnly;
    if (!invalid.isEmpty()) {
        _errorText = invalid;
        emit stateChanged();
        co_return;
    }
    _errorText.clear();
    _busy = true;
    emit stateChanged();
    try {
        // A typed key also goes into the address, where the queue reads it.
        const QString queueUrl = typedQueueUrl(url, key);
        co_await _createEvent(name, queueUrl, key);
    } catch (const std::exception &error) {
        // Errors that reach this catch appear in the form after the prefix "Failed to create
        // event: ".
        if (self)
            self->_fail(QStringLiteral("Failed to create event: ") + failureText(error));
    }
}

QCoro::Task<void> ExternalEventBackend::_createEvent(const QString &nameRef, const QString &queueUrlRef,
                                                     const QString &keyRef) {
    const QString name = nameRef;
    const QString queueUrl = queueUrlRef;
    const QString key = keyRef;
    QPointer<ExternalEventBackend> self(this);
    QPointer<AppScope> scope = this->scope();
    auto *events = scope ? qobject_cast<EventsController *>(scope->eventsController()) : nullptr;
    if (!events)
        throw AppError(QStringLiteral("The station is closing"));
    // Draws again until the controller reports the code unused, so a new event never takes an
    // existing code.
    QString code = generateEventCode(_random);
    while (events->eventcodeExists(code))
        code = generateEventCode(_random);
    // The event exists from here on, before the sync question; the later steps only add its
    // source.
    events->createExternalEvent(name, code);
    if (!self)
        co_return; // the event stays, without a source
    // The answer is used whatever its kind: a cancel still stores a source, with since set to now.
    const event_dialogs::SyncChoice choice = co_await event_dialogs::showSyncDownloadLimitDialog(*scope->dialogs());
    if (!self || !scope)
        co_return;
    auto *photos = qobject_cast<PhotoController *>(scope->photoController());
    if (!photos)
        throw AppError(QStringLiteral("The station is closing"));
    const std::optional<QString> since = sinceFor(choice, clock_now::now());
    // "since" is always written: null asks the queue for its whole history.
    photos->setExternalSource(code, key, true, since, queueUrl);
    // Only the code is logged, not the address or the key.
    devLog(QStringLiteral("[external-event] Created %1 with its badge queue").arg(code));
    // finished is emitted only when the backend still exists; the dialog closes with true on it.
    if (self)
        emit self->finished();
}
