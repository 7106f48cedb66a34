#include "options.h"

#include <algorithm>
#include <charconv>

namespace tarvo::sensord {
namespace {

bool parse_int(std::string_view text, int highest, int& out)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && at == end && out >= 0 && out <= highest;
}

// "0,1,2,3": four different input numbers.
bool parse_channels(const std::string& text, std::array<int, 4>& out)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == out.size();
        if ((comma == std::string::npos) != last) {
            return false;
        }
        const std::string_view part(text.data() + start, (last ? text.size() : comma) - start);
        if (!parse_int(part, 255, out[i])) {
            return false;
        }
        start = comma + 1;
    }
    std::array<int, 4> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

}  // namespace

const char* const usage_text =
    "usage: tarvo-sensord --device /dev/comediN [--socket PATH] [--channels 0,1,2,3] [--range R]\n"
    "  --device PATH      the comedi device of the data-acquisition board\n"
    "  --socket PATH      the sensor socket to serve (default /run/tarvo/sensor; point CBW32_DEVICE at it)\n"
    "  --channels A,B,C,D the analog inputs of red, green, blue and the fourth channel (default 0,1,2,3)\n"
    "  --range R          the board's range index for all four (default 0; see comedi_board_info)\n"
    "Scans 100 times a second into a ring of 2048 samples. Runs until SIGTERM.\n";

bool parse_command_line(const std::vector<std::string>& args, CommandLine& out, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
            return true;
        }
        if (a != "--device" && a != "--socket" && a != "--channels" && a != "--range") {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = a + " wants a value";
            return false;
        }
        const std::string& value = args[++i];
        if (a == "--device") {
            out.device = value;
        } else if (a == "--socket") {
            out.service.socket_path = value;
        } else if (a == "--channels") {
            if (!parse_channels(value, out.service.scan.channels)) {
                error = "--channels wants four different input numbers such as 0,1,2,3, not " + value;
                return false;
            }
        } else if (!parse_int(value, 255, out.service.scan.range)) {
            error = "--range wants a range index from 0 to 255, not " + value;
            return false;
        }
    }
    if (out.device.empty()) {
        error = "--device /dev/comediN is required (see --help)";
        return false;
    }
    out.service.device_name = out.device;
    return true;
}

}  // namespace tarvo::sensord
