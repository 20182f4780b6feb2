/*
 * Keeps a resource's status and failure text and announces each update through changed; messageOf
 * turns any caught exception into text for display.
 */
#include "platform/resource.h"

ResourceState::ResourceState(QObject *parent) : QObject(parent) {}

void ResourceState::setStatus(Status status, QString error) {
    _status = status;
    _error = std::move(error);
    emit changed();
}

QString ResourceState::messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
