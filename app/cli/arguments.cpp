#include "cli/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tarvo::cli {

std::string range_text(Range r) { return std::to_string(r.lo) + ".." + std::to_string(r.hi); }

bool parse_number(const std::string& text, Range r, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < r.lo || v > r.hi) return false;
    value = v;
    return true;
}

namespace {

// Empty when `text` is a number within r, else what is wrong with it.
std::string number_problem(const std::string& text, Range r) {
    long v = 0;
    if (parse_number(text, r, v)) return {};
    // A number with room to spare: only its range is wrong.
    if (parse_number(text, {std::numeric_limits<long>::min(), std::numeric_limits<long>::max()}, v))
        return text + " is out of range " + range_text(r);
    return "'" + text + "' is not a number (" + range_text(r) + ")";
}

}  // namespace

CLI::Validator number_in(Range r) {
    return CLI::Validator([r](const std::string& text) { return number_problem(text, r); }, range_text(r), "number");
}

CLI::Validator module_pair() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            auto comma = text.find(',');
            if (comma == std::string::npos) return "X,Y expected, got '" + text + "'";
            if (auto p = number_problem(text.substr(0, comma), range::kColumn); !p.empty()) return "X " + p;
            if (auto p = number_problem(text.substr(comma + 1), range::kRow); !p.empty()) return "Y " + p;
            return {};
        },
        range_text(range::kColumn) + "," + range_text(range::kRow), "module pair");
}

std::pair<int, int> parse_module_pair(const std::string& text) {
    auto comma = text.find(',');
    return {std::atoi(text.substr(0, comma).c_str()), std::atoi(text.substr(comma + 1).c_str())};
}

void add_module_address(CLI::App& verb, int& x, int& y) {
    add_number(verb, "X", x, range::kColumn, "module column");
    add_number(verb, "Y", y, range::kRow, "module row");
}

}  // namespace tarvo::cli
