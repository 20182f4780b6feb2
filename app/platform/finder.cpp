#include "platform/finder.h"

#include "platform/app_error.h"

using json = nlohmann::ordered_json;

struct Filter::Node {
    Op op = Op::All;
    QString field;
    json value;
    std::vector<Filter> children;
};

namespace {
const QString kNoField;
const json kNoValue;
const std::vector<Filter> kNoChildren;

void checkField(const QString &field) {
    if (!Filter::isValidFieldName(field))
        throw AppError(QStringLiteral("Invalid field name \"%1\"").arg(field));
}
} // namespace

Filter::Filter() = default;
Filter::Filter(std::shared_ptr<const Node> node) : _node(std::move(node)) {}

bool Filter::isValidFieldName(const QString &field) {
    if (field.isEmpty() || field.size() > 64)
        return false;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

Filter Filter::compare(Op op, const QString &field, const json &value) {
    checkField(field);
    const bool ordering = op == Op::LessThan || op == Op::LessOrEqual || op == Op::GreaterThan ||
                          op == Op::GreaterOrEqual;
    if (ordering && !value.is_number() && !value.is_string())
        throw AppError(QStringLiteral("Field \"%1\" can only be ordered against a number or a text")
                           .arg(field));
    auto node = std::make_shared<Node>();
    node->op = op;
    node->field = field;
    node->value = value;
    return Filter(std::move(node));
}

Filter Filter::equals(const QString &field, const json &value) { return compare(Op::Equals, field, value); }
Filter Filter::equals(const QString &field, const QString &value) {
    return compare(Op::Equals, field, value.toStdString());
}
Filter Filter::equals(const QString &field, const char *value) {
    return compare(Op::Equals, field, value ? json(value) : json());
}
Filter Filter::notEquals(const QString &field, const json &value) {
    return compare(Op::NotEquals, field, value);
}
Filter Filter::notEquals(const QString &field, const QString &value) {
    return compare(Op::NotEquals, field, value.toStdString());
}
Filter Filter::notEquals(const QString &field, const char *value) {
    return compare(Op::NotEquals, field, value ? json(value) : json());
}
Filter Filter::isNull(const QString &field) { return compare(Op::IsNull, field, json()); }
Filter Filter::notNull(const QString &field) { return compare(Op::NotNull, field, json()); }
Filter Filter::lessThan(const QString &field, const json &value) {
    return compare(Op::LessThan, field, value);
}
Filter Filter::lessThan(const QString &field, const QString &value) {
    return compare(Op::LessThan, field, value.toStdString());
}
Filter Filter::lessOrEqual(const QString &field, const json &value) {
    return compare(Op::LessOrEqual, field, value);
}
Filter Filter::greaterThan(const QString &field, const json &value) {
    return compare(Op::GreaterThan, field, value);
}
Filter Filter::greaterThan(const QString &field, const QString &value) {
    return compare(Op::GreaterThan, field, value.toStdString());
}
Filter Filter::greaterOrEqual(const QString &field, const json &value) {
    return compare(Op::GreaterOrEqual, field, value);
}

Filter Filter::allOf(std::vector<Filter> filters) {
    auto node = std::make_shared<Node>();
    node->op = Op::And;
    node->children = std::move(filters);
    return Filter(std::move(node));
}

Filter Filter::anyOf(std::vector<Filter> filters) {
    auto node = std::make_shared<Node>();
    node->op = Op::Or;
    node->children = std::move(filters);
    return Filter(std::move(node));
}

Filter::Op Filter::op() const { return _node ? _node->op : Op::All; }
const QString &Filter::field() const { return _node ? _node->field : kNoField; }
const json &Filter::value() const { return _node ? _node->value : kNoValue; }
const std::vector<Filter> &Filter::children() const { return _node ? _node->children : kNoChildren; }

bool Filter::operator==(const Filter &other) const {
    if (_node == other._node)
        return true;
    return op() == other.op() && field() == other.field() && value() == other.value() &&
           children() == other.children();
}
