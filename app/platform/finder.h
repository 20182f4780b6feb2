#pragma once

// Queries over a store's records: a Filter on top-level fields, sort orders, limit and
// offset. Field names come from code and are checked (letters, digits, "_" and "-");
// values are always bound as parameters, never pasted into SQL.
//
//   Finder()
//       .where(Filter::equals("eventcode", code))
//       .sortedBy("timestamp", SortOrder::Descending)
//       .withLimit(50)
//       .withOffset(50 * page);

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

class Filter {
public:
    enum class Op {
        All,            // matches every record (the empty filter)
        Equals,         // field == value (a null value means "field is null")
        NotEquals,      // not (field == value); records without the field match
        IsNull,         // field missing or null
        NotNull,        // field present and not null
        LessThan,       // field < value (numbers with numbers, texts with texts)
        LessOrEqual,
        GreaterThan,
        GreaterOrEqual,
        And,
        Or,
    };

    Filter(); // matches every record

    static Filter equals(const QString &field, const nlohmann::ordered_json &value);
    static Filter equals(const QString &field, const QString &value);
    static Filter equals(const QString &field, const char *value);
    static Filter notEquals(const QString &field, const nlohmann::ordered_json &value);
    static Filter notEquals(const QString &field, const QString &value);
    static Filter notEquals(const QString &field, const char *value);
    static Filter isNull(const QString &field);
    static Filter notNull(const QString &field);
    static Filter lessThan(const QString &field, const nlohmann::ordered_json &value);
    static Filter lessThan(const QString &field, const QString &value);
    static Filter lessOrEqual(const QString &field, const nlohmann::ordered_json &value);
    static Filter greaterThan(const QString &field, const nlohmann::ordered_json &value);
    static Filter greaterThan(const QString &field, const QString &value);
    static Filter greaterOrEqual(const QString &field, const nlohmann::ordered_json &value);
    // Every / any of the filters; an empty list of allOf matches everything, of anyOf nothing.
    static Filter allOf(std::vector<Filter> filters);
    static Filter anyOf(std::vector<Filter> filters);

    Filter operator&&(const Filter &other) const { return allOf({*this, other}); }
    Filter operator||(const Filter &other) const { return anyOf({*this, other}); }
    bool operator==(const Filter &other) const;

    bool matchesAll() const { return op() == Op::All; }
    Op op() const;
    const QString &field() const;
    const nlohmann::ordered_json &value() const;
    const std::vector<Filter> &children() const;

    // True for names a filter or sort order may use.
    static bool isValidFieldName(const QString &field);

private:
    struct Node;
    explicit Filter(std::shared_ptr<const Node> node);
    static Filter compare(Op op, const QString &field, const nlohmann::ordered_json &value);
    std::shared_ptr<const Node> _node; // null: matches everything
};

struct SortOrder {
    enum Direction { Ascending, Descending };
    QString field;
    Direction direction = Ascending;
    bool operator==(const SortOrder &) const = default;
};

// Records come back in the sort orders given, then by key; without sort orders, by key.
struct Finder {
    Filter filter;
    std::vector<SortOrder> sortOrders;
    std::optional<int> limit;
    int offset = 0;

    Finder() = default;
    Finder(Filter f) : filter(std::move(f)) {} // NOLINT: a filter alone is a finder

    Finder &where(Filter f) & { filter = std::move(f); return *this; }
    Finder &&where(Filter f) && { filter = std::move(f); return std::move(*this); }
    Finder &sortedBy(const QString &field, SortOrder::Direction d = SortOrder::Ascending) & {
        sortOrders.push_back({field, d});
        return *this;
    }
    Finder &&sortedBy(const QString &field, SortOrder::Direction d = SortOrder::Ascending) && {
        sortOrders.push_back({field, d});
        return std::move(*this);
    }
    Finder &withLimit(std::optional<int> n) & { limit = n; return *this; }
    Finder &&withLimit(std::optional<int> n) && { limit = n; return std::move(*this); }
    Finder &withOffset(int n) & { offset = n; return *this; }
    Finder &&withOffset(int n) && { offset = n; return std::move(*this); }

    bool operator==(const Finder &) const = default;
};
