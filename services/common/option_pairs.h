// The services' command lines are "--name value" pairs and --help; this walks them once for
// both, so that unknown options, missing values and numbers read alike.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::services {

// Hands every "--name value" pair to `take` (which may refuse the value with a message).
// --help or -h sets `help` and stops. False with a one-line message on bad usage.
bool walk_option_pairs(const std::vector<std::string>& args, std::initializer_list<std::string_view> names, bool& help,
                       const std::function<bool(const std::string& name, const std::string& value, std::string& error)>& take,
                       std::string& error);

// A whole decimal number within lowest..highest, nothing else in the text.
bool parse_int(std::string_view text, int lowest, int highest, int& out);

}  // namespace tarvo::services
