#include "services/main_store.h"

#include "platform/database.h"
#include "platform/log.h"

namespace main_store {

namespace {
template <typename Check>
std::optional<nlohmann::ordered_json> typed(Database &db, const QString &key, Check check) {
    std::optional<nlohmann::ordered_json> value = db.store(name).get(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!check(*value)) {
        devLog(QStringLiteral("[main] Stored \"%1\" has the wrong type, using its default").arg(key));
        return std::nullopt;
    }
    return value;
}
} // namespace

std::optional<QString> text(Database &db, const QString &key) {
    const auto value = typed(db, key, [](const auto &v) { return v.is_string(); });
    if (!value)
        return std::nullopt;
    return QString::fromStdString(value->template get<std::string>());
}

std::optional<bool> boolean(Database &db, const QString &key) {
    const auto value = typed(db, key, [](const auto &v) { return v.is_boolean(); });
    if (!value)
        return std::nullopt;
    return value->template get<bool>();
}

} // namespace main_store
