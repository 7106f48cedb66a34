/*
 * Parses the command-line arguments into Options and supplies the usage text. parse_options walks
 * the arguments once, splits --name=value forms, handles the flags itself and passes each valued
 * option to apply_value, which stores it and validates the size and the seed. The required
 * --serial is checked only after all arguments, and only when help was not asked for.
 */
#include "options.h"

#include <charconv>
#include <optional>

namespace tarvo::sim {
namespace {

template <typename T>
bool parse_number(std::string_view text, T& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

bool takes_value(const std::string& name) {
    return name == "--serial" || name == "--wall" || name == "--config" || name == "--grabber-dir" ||
           name == "--sensor" || name == "--control" || name == "--seed";
}

bool apply_value(const std::string& name, const std::string& value, Options& options, std::string& error) {
    // Catches an empty value from either form, as in --serial= or --serial "".
    if (value.empty()) {
        error = name + " needs a value";
        return false;
    }
    if (name == "--serial") {
        options.serial = value;
    } else if (name == "--wall") {
        // parse_wall_size writes the sizes only on success, and wall_given is set only for a valid
        // size.
        if (!parse_wall_size(value, options.columns, options.rows)) {
            error = "--wall wants COLSxROWS with 1.." + std::to_string(kMaxWallColumns) + " columns and 1.." +
                    std::to_string(kMaxWallRows) + " rows, not \"" + value + "\"";
            return false;
        }
        options.wall_given = true;
    } else if (name == "--config") {
        options.config = value;
    } else if (name == "--grabber-dir") {
        options.grabber_dir = value;
    } else if (name == "--sensor") {
        options.sensor = value;
    } else if (name == "--control") {
        options.control = value;
    } else if (name == "--seed") {
        if (!parse_number(value, options.seed)) {
            error = "--seed wants a non-negative whole number, not \"" + value + "\"";
            return false;
        }
        options.seed_given = true;
    }
    return true;
}

}  // namespace

bool parse_wall_size(const std::string& text, int& columns, int& rows) {
    // Splits at the first x or X: "12x8" gives 12 columns and 8 rows; "12x" and "x8" fail on the
    // empty number, and "-3x4" parses but fails the range check.
    auto cross = text.find_first_of("xX");
    if (cross == std::string::npos) return false;
    int c = 0, r = 0;
    std::string_view view(text);
    if (!parse_number(view.substr(0, cross), c) || !parse_number(view.substr(cross + 1), r)) return false;
    if (c < 1 || c > kMaxWallColumns || r < 1 || r > kMaxWallRows) return false;
    columns = c;
    rows = r;
    return true;
}

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only arguments that start with -- are split at their first '=', so --seed=5 gives the
        // name --seed and the value 5.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Help does not stop the loop, so a later bad argument still fails the parse.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--fast") {
            if (value) {
                error = "--fast takes no value";
                return false;
            }
            options.fast = true;
            continue;
        }
        if (!takes_value(name)) {
            // The message quotes the argument as given, including any =value.
            error = "unknown option \"" + args[i] + "\" (see --help)";
            return false;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so --serial --fast makes "--fast"
            // the path. A repeated option overrides the earlier one.
            value = args[++i];
        }
        if (!apply_value(name, *value, options, error)) return false;
    }
    if (!options.help && options.serial.empty()) {
        error = "--serial PATH is required (the symlink to create for the simulated port)";
        return false;
    }
    return true;
}

// The defaults and limits in this text are literal, so they match Options, kMaxWallColumns and
// kMaxWallRows only while all of them are changed together.
std::string usage_text() {
    return "usage: tarvo-wallsim --serial PATH [--wall COLSxROWS] [--config FILE] [--grabber-dir DIR]\n"
           "                     [--sensor PATH] [--control PATH] [--seed N] [--fast]\n"
           "A simulated Tarvo wall on a pseudo-terminal: the RS232-DSP interface and its modules.\n"
           "  --serial PATH       symlink to create for the pseudo-terminal (open it as the COM port)\n"
           "  --wall COLSxROWS    wall size, default 12x12 (at most 41x31); overrides --config\n"
           "  --config FILE       wall description (size, absent positions, identities, LED spread)\n"
           "  --grabber-dir DIR   serve the simulated frame grabber's sockets in DIR\n"
           "  --sensor PATH       serve the light sensor on the Unix socket PATH\n"
           "  --control PATH      serve JSON-line control requests on the Unix socket PATH\n"
           "  --seed N            seed of the LED efficiencies and line faults, default 1\n"
           "  --fast              answer at once instead of pacing replies at 19200 baud\n"
           "  --help              this text\n"
           "Runs until SIGTERM or SIGINT; prints \"tarvo-wallsim: ready\" once the port and sockets exist.\n"
           "See sim/README.md for the control requests, the sensor and the configuration file.\n";
}

}  // namespace tarvo::sim
