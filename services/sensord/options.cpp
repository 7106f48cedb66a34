/*
 * Parses tarvo-sensord's command line. walk_option_pairs hands each listed option and its value to
 * take, which fills the CommandLine and the service's scan settings. A device is then required
 * unless help was asked for, and its path also becomes the service's device name.
 */
#include "options.h"

#include "option_pairs.h"

#include <algorithm>

namespace tarvo::sensord {
namespace {

// "0,1,2,3": four different input numbers.
bool parse_channels(const std::string& text, std::array<int, 4>& out)
{
    // Exactly three commas are needed: each of the first three parts must end at a comma and the
    // last part must not. "0,1,2" fails at the third part, and "0,1,2,3,4" fails at the fourth.
    // Each part must lie in 0..255.
    std::size_t start = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == out.size();
        if ((comma == std::string::npos) != last) {
            return false;
        }
        const std::string_view part(text.data() + start, (last ? text.size() : comma) - start);
        if (!services::parse_int(part, 0, 255, out[i])) {
            return false;
        }
        start = comma + 1;
    }
    // Sorting a copy puts equal numbers side by side, so "1,1,2,3" is refused while the order
    // given stays in out.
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
    const auto take = [&out](const std::string& name, const std::string& value, std::string& why) {
        if (name == "--device") {
            out.device = value;
        } else if (name == "--socket") {
            out.service.socket_path = value;
        } else if (name == "--channels") {
            if (!parse_channels(value, out.service.scan.channels)) {
                why = "--channels wants four different input numbers such as 0,1,2,3, not " + value;
                return false;
            }
        } else if (!services::parse_int(value, 0, 255, out.service.scan.range)) {
            why = "--range wants a range index from 0 to 255, not " + value;
            return false;
        }
        return true;
    };
    if (!services::walk_option_pairs(args, {"--device", "--socket", "--channels", "--range"}, out.help, take, error)) {
        return false;
    }
    // When help is asked for, the device check is skipped.
    if (out.help) {
        return true;
    }
    if (out.device.empty()) {
        error = "--device /dev/comediN is required (see --help)";
        return false;
    }
    out.service.device_name = out.device;
    return true;
}

}  // namespace tarvo::sensord
