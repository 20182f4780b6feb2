// JSON text from outside: nesting past the bound and numbers no double holds are refused
// with a text that says where, before anything could walk the value.
#include "models/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

using json = nlohmann::ordered_json;

namespace {

json parse(const std::string &text, int maxDepth = bounded_json::kMaxDepth) {
    return bounded_json::parse(text.data(), text.data() + text.size(), maxDepth);
}

TEST(BoundedJson, NumbersOutOfRangeNameTheirKey) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {R"({"options": {"9/normal": {"page-top": 1e400}}})", R"(the number 1e400 at "options > 9/normal > page-top" is out of range)"},
        {R"({"a": 1, "b": -1e999})", R"(the number -1e999 at "b" is out of range)"},
        {R"({"list": [0, 1, {"x": [2, 1e400]}]})", R"(the number 1e400 at "list[2] > x[1]" is out of range)"},
        {R"({"done": {"a": [1]}, "next": 1E+400})", R"(the number 1E+400 at "next" is out of range)"},
        {"1e400", "the number 1e400 is out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const bounded_json::OutOfRange &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // What a double holds is a number like any other.
    EXPECT_EQ(parse(R"({"a": 1e300, "b": 1e-400})")["a"], 1e300);
}

TEST(BoundedJson, NestingIsBoundedWhenParsedAndWhenMeasured) {
    const auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    EXPECT_NO_THROW(parse(nested(bounded_json::kMaxDepth)));
    EXPECT_THROW(parse(nested(bounded_json::kMaxDepth + 1)), bounded_json::TooDeep);
    EXPECT_THROW(parse(nested(70'000)), bounded_json::TooDeep);
    // Brackets inside a text (an escaped quote included) are no nesting.
    EXPECT_EQ(parse(R"({"a": ")" + std::string(40, '[') + R"(\" {{", "b": [1]})")["b"], json::array({1}));
    // Deep and out of range at once: the nesting is what is told.
    EXPECT_THROW(parse(nested(40).insert(40, "1e400")), bounded_json::TooDeep);
    EXPECT_THROW(parse("{\"a\": [1,"), json::parse_error);

    const json value = parse(R"({"a": [1, {"b": []}], "c": {}})");
    EXPECT_FALSE(bounded_json::nestedDeeperThan(value, 4));
    EXPECT_TRUE(bounded_json::nestedDeeperThan(value, 3));
    EXPECT_FALSE(bounded_json::nestedDeeperThan(json(7), 0));
}

} // namespace
