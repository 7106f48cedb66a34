/*
 * Reads and writes section "Settings" through a SettingsStore: the wall number as one digit and
 * window placements as four floats. Values are trimmed and checked both before storing and after
 * reading, so a bad stored value falls back to wall "1" or to the window's current placement.
 */
#include "core/settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace tarvo {
namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kDefaultWall = "1";

// For an all-blank or empty string `first` ends at the end and `last` at the beginning, so the
// result is empty.
std::string trim(const std::string& s) {
    auto is_blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(s.begin(), s.end(), is_blank);
    auto last = std::find_if_not(s.rbegin(), s.rend(), is_blank).base();
    return first < last ? std::string(first, last) : std::string();
}

// E.g. " 7 " gives "7", while "12" or "" gives "1".
std::string valid_or_one(const std::string& value) {
    std::string t = trim(value);
    return is_wall_digit(t) ? t : std::string(kDefaultWall);
}

// to_chars writes the shortest text that reads back to the same float, e.g. 1440.5f gives
// "1440.5"; "0" only if the buffer were too small.
std::string float_text(float v) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
}

// Older stores may hold a comma as the decimal separator.
bool parse_float(std::string text, float& out) {
    // E.g. " +1,5 " becomes "1.5"; the '+' is removed because from_chars does not accept it. On
    // any failure `out` is left unchanged.
    text = trim(text);
    std::replace(text.begin(), text.end(), ',', '.');
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    float v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    out = v;
    return true;
}

}  // namespace

bool is_wall_digit(const std::string& value) { return value.size() == 1 && value[0] >= '0' && value[0] <= '9'; }

int wall_setting(SettingsStore& store, const std::string& mode, std::string& value, std::string* error) {
    // The value is checked even in mode "G", so the default passed to get is always a digit.
    value = valid_or_one(value);
    if (mode == "S") return store.set(kSection, "Wall", value);
    // Any mode other than "S" or "G" returns 0 with the checked value.
    if (mode != "G") return 0;
    std::string stored = trim(store.get(kSection, "Wall", value));
    if (is_wall_digit(stored)) {
        value = stored;
        return 0;
    }
    // E.g. a stored "12" gives this error, value "1" and result 1.
    if (error) *error = "The \"Wall\" setting \"" + stored + "\" is not one digit 0..9; using wall memory 1.";
    value = std::string(kDefaultWall);
    return 1;
}

int window_setting(SettingsStore& store, const std::string& mode, const std::string& prefix, WindowPlacement& window) {
    const std::array<std::pair<const char*, float*>, 4> fields{{{"Left", &window.left},
                                                                {"Top", &window.top},
                                                                {"Width", &window.width},
                                                                {"Height", &window.height}}};
    int result = 0;
    // In mode "S" all four keys are written and any failed set makes the result 1; in mode "G" a
    // field that does not parse keeps its current value and the result stays 0.
    for (auto [key, field] : fields) {
        if (mode == "S") {
            result |= store.set(kSection, prefix + key, float_text(*field));
        } else if (mode == "G") {
            (void)parse_float(store.get(kSection, prefix + key, float_text(*field)), *field);
        }
    }
    return result;
}

}  // namespace tarvo
