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

namespace bounded_json {

// How deep a document from outside may nest (files, remote documents, answers).
inline constexpr int kMaxDepth = 32;

// Text whose objects and lists nest deeper than allowed.
class TooDeep : public std::runtime_error {
public:
    explicit TooDeep(int maxDepth)
        : std::runtime_error("values are nested deeper than " + std::to_string(maxDepth) + " levels") {}
};

// `maxDepth` counts containers: the outermost object or list is level 1. Syntax errors
// (malformed UTF-8 included) throw nlohmann's parse_error; nesting past the bound throws
// TooDeep. Containers past the bound are never built, so memory stays bounded too.
inline nlohmann::ordered_json parse(const char *begin, const char *end, int maxDepth) {
    using json = nlohmann::ordered_json;
    bool tooDeep = false;
    const json::parser_callback_t depthCheck = [&tooDeep, maxDepth](int depth, json::parse_event_t event, json &) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= maxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    json value = json::parse(begin, end, depthCheck);
    if (tooDeep)
        throw TooDeep(maxDepth);
    return value;
}

} // namespace bounded_json
