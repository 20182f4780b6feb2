#pragma once

#include <QString>
#include <stdexcept>

// An operation failed with a message fit to show the operator ("Print failed: " + message()).
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// The text of any error for a log line or a notice: an AppError's own message, what()
// otherwise.
inline QString errorMessage(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

// The text a failure shows after a prefix such as "Refresh failed: " on a screen or in a
// route's answer: "Exception: " and the message for the station's own failures, what()
// otherwise.
inline QString failureText(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return QStringLiteral("Exception: ") + app->message();
    return QString::fromUtf8(error.what());
}
