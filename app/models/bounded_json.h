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

// A number too large for a double (1e400): the message names where it stands.
class OutOfRange : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

namespace detail {

// Where the parser is: one entry per open container, the key or index of the value being
// read in it.
class Path {
public:
    void open(bool list) { _levels.push_back({list, std::string(), 0, false}); }
    void close() {
        if (!_levels.empty())
            _levels.pop_back();
        valueDone();
    }
    void key(std::string name) {
        if (!_levels.empty()) {
            _levels.back().key = std::move(name);
            _levels.back().started = true;
        }
    }
    void valueDone() {
        if (!_levels.empty() && _levels.back().list)
            ++_levels.back().index;
    }
    // "options > 4x6/normal > page-top", "list[2]"; empty at the top level.
    std::string text() const {
        std::string out;
        for (const Level &level : _levels) {
            if (level.list) {
                out += "[" + std::to_string(level.index) + "]";
            } else if (level.started) {
                if (!out.empty())
                    out += " > ";
                out += level.key;
            }
        }
        return out;
    }

private:
    struct Level {
        bool list;
        std::string key;
        int index;
        bool started;
    };
    std::vector<Level> _levels;
};

// The number as the parser's message quotes it ("... parsing '1e400'").
inline std::string quotedNumber(const std::string &message) {
    const auto end = message.rfind('\'');
    const auto begin = end == std::string::npos || end == 0 ? std::string::npos : message.rfind('\'', end - 1);
    return begin == std::string::npos ? std::string() : message.substr(begin + 1, end - begin - 1);
}

// Where in the text a number overflows, read again with the keys followed (only once the
// plain parse has failed on it): "options > 4x6/normal > page-top".
inline std::string whereNumberOverflows(const char *begin, const char *end) {
    using json = nlohmann::ordered_json;
    Path path;
    const json::parser_callback_t follow = [&path](int, json::parse_event_t event, json &parsed) {
        switch (event) {
        case json::parse_event_t::object_start: path.open(false); break;
        case json::parse_event_t::array_start: path.open(true); break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end: path.close(); break;
        case json::parse_event_t::key:
            if (parsed.is_string())
                path.key(parsed.get<std::string>());
            break;
        case json::parse_event_t::value: path.valueDone(); break;
        }
        return true; // a discarded container would hide its members' events
    };
    try {
        // Parsed only for the callback's path; the value itself is not wanted.
        [[maybe_unused]] const json parsed = json::parse(begin, end, follow);
    } catch (const json::out_of_range &) {
        return path.text();
    } catch (const json::exception &) {
    }
    return std::string();
}

} // namespace detail

// `maxDepth` counts containers: the outermost object or list is level 1. Nesting past the
// bound throws TooDeep before anything is parsed, so no value of it is ever built; syntax
// errors (malformed UTF-8 included) throw nlohmann's parse_error; a number no double holds
// throws OutOfRange naming its key.
inline nlohmann::ordered_json parse(const char *begin, const char *end, int maxDepth) {
    using json = nlohmann::ordered_json;
    if (textDeeperThan(begin, end, maxDepth))
        throw TooDeep(maxDepth);
    try {
        return json::parse(begin, end);
    } catch (const json::out_of_range &error) {
        // 406: a number literal beyond a double's range.
        if (error.id != 406)
            throw;
        const std::string where = detail::whereNumberOverflows(begin, end);
        const std::string number = detail::quotedNumber(error.what());
        throw OutOfRange("the number " + (number.empty() ? std::string() : number + " ") +
                         (where.empty() ? std::string() : "at \"" + where + "\" ") + "is out of range");
    }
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
