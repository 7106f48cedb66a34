#include "cli/arguments.h"

#include <cerrno>
#include <cstdlib>

namespace tarvo::cli {

std::string range_text(Range r) { return std::to_string(r.lo) + ".." + std::to_string(r.hi); }

namespace {

// An optional sign and decimal digits, nothing else: no spaces, no "0x".
bool is_decimal(const std::string& text) {
    std::size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

bool parse_number(const std::string& text, Range r, long& value) {
    if (!is_decimal(text)) return false;
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < r.lo || v > r.hi) return false;
    value = v;
    return true;
}

namespace {

// Empty when `text` is a number within r, else what is wrong with it.
std::string number_problem(const std::string& text, Range r) {
    long v = 0;
    if (parse_number(text, r, v)) return {};
    if (is_decimal(text)) return text + " is out of range " + range_text(r);
    return "'" + text + "' is not a number (" + range_text(r) + ")";
}

}  // namespace

CLI::Validator number_in(Range r) {
    // Rewrites the text as plain decimal: the parser would read "010" as octal and "0x10" as hex.
    return CLI::Validator(
        [r](std::string& text) {
            long v = 0;
            if (!parse_number(text, r, v)) return number_problem(text, r);
            text = std::to_string(v);
            return std::string{};
        },
        range_text(r), "number");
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
