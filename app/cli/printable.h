#pragma once
// Free text in the plain output (names, paths, file contents): control characters become
// escapes, so a value can never start a line of its own or move the terminal's cursor.
// A backslash is doubled so that the escapes stay unambiguous; other bytes pass unchanged
// (names may hold an old code page). The JSON output escapes by its own rules.
#include <cstdio>
#include <string>
#include <string_view>

namespace tarvo::cli {

inline std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

}  // namespace tarvo::cli
