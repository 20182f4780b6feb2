/*
 * Converts pools and their printers between stored maps and values, raising ModelTypeError for a
 * record of the wrong shape. PrintPool::fromMap checks that the pool is a map and then builds each
 * printer through PoolPrinter::fromMap, so one bad printer or size fails the whole pool. jobCount
 * and status are never read or written here. They keep their defaults on load and change only
 * through PoolPrinter::copyWith.
 */
#include "models/print_pool.h"

using namespace model_json;

namespace {
// Gives a shared null for a missing key or for a map that is not an object. A reference to a
// static outlives the call, which a temporary would not.
const ordered_json &field(const ordered_json &map, const char *key) {
    static const ordered_json null;
    return map.is_object() && map.contains(key) ? map.at(key) : null;
}

void requireObject(const ordered_json &map, const char *what) {
    if (!map.is_object())
        throw ModelTypeError(std::string(what) + ": expected a map, got " + model_json::kindOf(map));
}
} // namespace

PoolPrinter PoolPrinter::fromMap(const ordered_json &map) {
    requireObject(map, "pool printer");
    PoolPrinter printer;
    printer.printerName = requireText(map, "printer_name");
    const ordered_json &priority = field(map, "priority");
    if (!priority.is_null()) {
        const std::optional<qint64> value = integerValue(priority);
        // A non-integer value and one outside int give the same error, so a stored 3000000000
        // fails rather than wrapping.
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            throw ModelTypeError("\"priority\": expected int, got " + kindOf(priority));
        printer.priority = int(*value);
    }
    // A missing or null "enabled" means enabled.
    printer.enabled = optionalBool(map, "enabled").value_or(true);
    return printer;
}

ordered_json PoolPrinter::toMap() const {
    return ordered_json{{"printer_name", printerName.toStdString()}, {"priority", priority}, {"enabled", enabled}};
}

PoolPrinter PoolPrinter::copyWith(int newJobCount, PrinterStatus newStatus) const {
    PoolPrinter copy = *this;
    copy.jobCount = newJobCount;
    copy.status = newStatus;
    return copy;
}

PrintPool PrintPool::fromMap(const ordered_json &map) {
    requireObject(map, "pool");
    PrintPool pool;
    pool.id = requireText(map, "id");
    pool.name = requireText(map, "name");
    const ordered_json &printers = field(map, "printers");
    // A missing or null "printers" leaves an empty list; any other non-list kind throws.
    if (!printers.is_null()) {
        if (!printers.is_array())
            throw ModelTypeError("\"printers\": expected a list, got " + kindOf(printers));
        for (const ordered_json &item : printers)
            pool.printers.push_back(PoolPrinter::fromMap(item));
    }
    const ordered_json &sizes = field(map, "sizes");
    if (!sizes.is_null()) {
        if (!sizes.is_array())
            throw ModelTypeError("\"sizes\": expected a list, got " + kindOf(sizes));
        for (const ordered_json &item : sizes) {
            // Sizes keep their stored order and any repeats.
            if (!item.is_string())
                throw ModelTypeError("\"sizes\": expected texts, got " + kindOf(item));
            pool.sizes << fromJsonText(item);
        }
    }
    pool.enabled = optionalBool(map, "enabled").value_or(true);
    pool.isDefault = optionalBool(map, "is_default").value_or(false);
    return pool;
}

ordered_json PrintPool::toMap() const {
    ordered_json printerMaps = ordered_json::array();
    for (const PoolPrinter &printer : printers)
        printerMaps.push_back(printer.toMap());
    ordered_json sizeList = ordered_json::array();
    for (const QString &size : sizes)
        sizeList.push_back(size.toStdString());
    ordered_json map;
    map["id"] = id.toStdString();
    map["name"] = name.toStdString();
    map["printers"] = std::move(printerMaps);
    map["sizes"] = std::move(sizeList);
    map["enabled"] = enabled;
    map["is_default"] = isDefault;
    return map;
}

// Changes has no id field, so the copy keeps this pool's id and stays equal to it under
// operator==.
PrintPool PrintPool::copyWith(const Changes &changes) const {
    PrintPool copy = *this;
    if (changes.enabled)
        copy.enabled = *changes.enabled;
    if (changes.isDefault)
        copy.isDefault = *changes.isDefault;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.printers)
        copy.printers = *changes.printers;
    if (changes.sizes)
        copy.sizes = *changes.sizes;
    return copy;
}

// Keeps the pool's order of printers, copying each one together with its runtime jobCount and
// status.
std::vector<PoolPrinter> PrintPool::enabledPrinters() const {
    std::vector<PoolPrinter> out;
    for (const PoolPrinter &printer : printers)
        if (printer.enabled)
            out.push_back(printer);
    return out;
}
