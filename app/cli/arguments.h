#pragma once
// The argument kinds every verb shares: whole decimal numbers within a range, module
// addresses, and the ranges themselves, kept here so each is checked the same way everywhere.
#include "wall/module_grid.h"

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

namespace tarvo::cli {

struct Range {
    long lo;
    long hi;
};

namespace range {
inline constexpr Range kColumn{0, ModuleGrid::kColumns - 1};  // module address X
inline constexpr Range kRow{0, ModuleGrid::kRows - 1};        // module address Y
inline constexpr Range kCom{1, 4};                            // COM1..COM4
inline constexpr Range kWallMemory{0, 9};                     // wall data F0..F9
inline constexpr Range kLinkAddress{0, 255};                  // X or Y on the line; 255 broadcasts
inline constexpr Range kCommand{0, 31};
inline constexpr Range kRegister{0, 1023};
inline constexpr Range kFrameCount{0, 64};                    // values one frame carries
inline constexpr Range kByteValue{-32768, 32767};
inline constexpr Range kWordValue{0, 65535};
inline constexpr Range kAttempts{1, 1000};
}  // namespace range

// "0..40": how ranges read in help texts and messages.
std::string range_text(Range r);

// Strict number parsing: the whole text must be a decimal integer within r.
bool parse_number(const std::string& text, Range r, long& value);

// Checks one value and rewrites it as plain decimal (use with ->transform): "'x' is not a number (0..40)", "41 is out of range 0..40".
CLI::Validator number_in(Range r);

// Checks "X,Y" with X and Y within the module columns and rows.
CLI::Validator module_pair();
// Splits a text module_pair() accepted.
std::pair<int, int> parse_module_pair(const std::string& text);

// A required positional number: `tarvo-cli VERB ... NAME ...`.
template <typename T>
CLI::Option* add_number(CLI::App& verb, const std::string& name, T& value, Range r, const std::string& what) {
    return verb.add_option(name, value, what)->required()->transform(number_in(r))->type_name("INT");
}

// Positional numbers to the end of the line; `at_least` of them required.
template <typename T>
CLI::Option* add_numbers(CLI::App& verb, const std::string& name, std::vector<T>& values, Range r,
                         const std::string& what, bool at_least_one) {
    auto* opt = verb.add_option(name, values, what)->transform(number_in(r))->type_name("INT");
    if (at_least_one) opt->required();
    return opt;
}

// An optional number `--name N`; its help shows the default the field holds.
template <typename T>
CLI::Option* add_number_option(CLI::App& verb, const std::string& name, T& value, Range r, const std::string& what) {
    return verb.add_option(name, value, what)->transform(number_in(r))->type_name("N")->capture_default_str();
}

// The module address X Y every module verb takes.
void add_module_address(CLI::App& verb, int& x, int& y);

}  // namespace tarvo::cli
