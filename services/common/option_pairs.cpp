/*
 * Walks an argument list as option/value pairs and hands each accepted value to the caller's
 * callback, stopping at the first help flag or the first bad pair; parse_int checks such a value
 * as a bounded decimal integer.
 */
#include "option_pairs.h"

#include <algorithm>
#include <charconv>

namespace tarvo::services {

bool walk_option_pairs(const std::vector<std::string>& args, std::initializer_list<std::string_view> names, bool& help,
                       const std::function<bool(const std::string& name, const std::string& value, std::string& error)>& take,
                       std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        if (std::find(names.begin(), names.end(), a) == names.end()) {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
        // An empty next argument counts as missing, so "--x" "" fails the same way as a trailing
        // "--x".
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = a + " wants a value";
            return false;
        }
        if (!take(a, args[++i], error)) {
            return false;
        }
    }
    return true;
}

bool parse_int(std::string_view text, int lowest, int highest, int& out)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    // "12x" stops at 'x' and fails because at != end, even though out already holds 12; a leading
    // '+' is also refused.
    return !text.empty() && ec == std::errc() && at == end && out >= lowest && out <= highest;
}

}  // namespace tarvo::services
