// JSON text from outside: nesting past the bound is refused before anything could walk the
// value.
#include "models/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

using json = nlohmann::ordered_json;

namespace {

json parse(const std::string &text, int maxDepth = bounded_json::kMaxDepth) {
    return bounded_json::parse(text.data(), text.data() + text.size(), maxDepth);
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
