/*
 * Looks up one key of one section in tar.ini line by line, following private-profile rules. Blank
 * lines and ';' lines are skipped, and section and key names match regardless of case. The first
 * matching key in the first matching section wins. The value is trimmed, unquoted and cut to 255
 * characters. A missing file, section or key gives the default with its trailing spaces removed,
 * also cut.
 */
#include "core/ini_file.h"

#include "core/app_dir.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tarvo {
namespace {

// The private-profile reader hands out at most 255 characters (a 256-byte buffer).
constexpr std::size_t kMaxValue = 255;

std::string trim(const std::string& s) {
    auto is_blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(s.begin(), s.end(), is_blank);
    auto last = std::find_if_not(s.rbegin(), s.rend(), is_blank).base();
    // An all-blank string makes last meet first, which gives an empty result.
    return first < last ? std::string(first, last) : std::string();
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string unquote(const std::string& v) {
    // Only a matching pair of quotes is removed: "ab" becomes ab, while "ab' stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string cut(std::string v) {
    if (v.size() > kMaxValue) v.resize(kMaxValue);
    return v;
}

}  // namespace

std::string ini_path() { return app_dir() + "/tar.ini"; }

std::string ini_read(const std::string& section, const std::string& key, const std::string& def,
                     const std::string& file) {
    // The reader drops trailing blanks of the default too.
    const std::string fallback = cut(def.substr(0, def.find_last_not_of(' ') + 1));
    std::ifstream in(file.empty() ? ini_path() : file);
    if (!in) return fallback;

    std::string line;
    bool in_section = false;
    bool first_line = true;
    while (std::getline(in, line)) {
        // A three-byte marker at the very start of the file is dropped so that a header on the
        // first line still matches.
        if (first_line && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first_line = false;
        std::string t = trim(line);
        if (t.empty() || t.front() == ';') continue;
        if (t.front() == '[') {
            auto close = t.find(']');
            // Any header reached while inside the wanted section ends the search, so a repeated
            // section further down is never read.
            if (in_section) break;  // the section ended without the key
            // A header without ']' selects no section.
            in_section = close != std::string::npos && same_name(trim(t.substr(1, close - 1)), trim(section));
            continue;
        }
        if (!in_section) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        // The line is split at the first '=', so a value may itself contain '='.
        if (same_name(trim(t.substr(0, eq)), trim(key))) return cut(unquote(trim(t.substr(eq + 1))));
    }
    return fallback;
}

}  // namespace tarvo
