#pragma once

// JSON text from outside, parsed with its nesting bounded. nlohmann's parser keeps its own
// stack, but copying, comparing, writing or storing a value walks it recursively: a file of
// a hundred thousand "[" must be refused before it ever becomes a value.
//
//   const ordered_json value = bounded_json::parse(text.data(), text.data() + text.size(),
//                                                  bounded_json::kMaxDepth);

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bounded_json {

// How deep a document from outside may nest (files, remote documents, answers).
inline constexpr int kMaxDepth = 32;

// Text whose objects and lists nest deeper than allowed.
class TooDeep : public std::runtime_error {
public:
    explicit TooDeep(int maxDepth)
        : std::runtime_error("values are nested deeper than " + std::to_string(maxDepth) + " levels") {}
};

// Whether JSON text nests deeper than maxDepth, read as the parser reads it: brackets
// inside strings do not count. One pass over the bytes, nothing allocated.
inline bool textDeeperThan(const char *begin, const char *end, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (const char *at = begin; at < end; ++at) {
        const char c = *at;
        if (inString) {
            if (c == '\\')
                ++at; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// `maxDepth` counts containers: the outermost object or list is level 1. Nesting past the
// bound throws TooDeep before anything is parsed, so no value of it is ever built; syntax
// errors (malformed UTF-8 included) throw nlohmann's parse_error.
inline nlohmann::ordered_json parse(const char *begin, const char *end, int maxDepth) {
    if (textDeeperThan(begin, end, maxDepth))
        throw TooDeep(maxDepth);
    return nlohmann::ordered_json::parse(begin, end);
}

// Whether a value nests deeper than maxDepth (counted as parse counts it), found without
// recursion, so it is safe on any value.
inline bool nestedDeeperThan(const nlohmann::ordered_json &value, int maxDepth) {
    using json = nlohmann::ordered_json;
    std::vector<std::pair<const json *, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        if (!item->is_structured())
            continue;
        if (depth > maxDepth)
            return true;
        for (const json &child : *item)
            if (child.is_structured())
                pending.emplace_back(&child, depth + 1);
    }
    return false;
}

} // namespace bounded_json
