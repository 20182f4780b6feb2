#pragma once

// What the web server takes as its PIN: 4 to 6 ASCII digits. The controller's setter refuses
// anything else; the API route and the PIN dialog check the same rule to answer in their words.

#include <QString>

#include <algorithm>

namespace server_pin {

inline constexpr int minLength = 4;
inline constexpr int maxLength = 6;

// Only the ASCII digits 0-9 (no other script's digits, no blanks or signs).
inline bool isDigits(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

inline bool isPin(const QString &text) {
    return text.size() >= minLength && text.size() <= maxLength && isDigits(text);
}

} // namespace server_pin
