#include "options.h"

#include <charconv>

namespace tarvo::grabberd {
namespace {

bool parse_int(const std::string& text, int lowest, int highest, int& out)
{
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && at == end && out >= lowest && out <= highest;
}

}  // namespace

const char* const usage_text =
    "usage: tarvo-grabberd --device /dev/videoN [--dir DIR] [--exposure US] [--gain G]\n"
    "  --device PATH   the video4linux capture device (a Bt848/Bt878 card or a USB camera)\n"
    "  --dir DIR       serve DIR/pciCapture4_0 (default /run/vicap; point VICAP_DEVICE_DIR at it)\n"
    "  --exposure US   fixed exposure time in microseconds (default: the device's present value)\n"
    "  --gain G        fixed gain in the device's own units (default: the device's present value)\n"
    "Automatic exposure, gain, white balance and focus are switched off. Runs until SIGTERM.\n";

bool parse_command_line(const std::vector<std::string>& args, CommandLine& out, std::string& error)
{
    out.service.dir = "/run/vicap";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
            return true;
        }
        if (a != "--device" && a != "--dir" && a != "--exposure" && a != "--gain") {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = a + " wants a value";
            return false;
        }
        const std::string& value = args[++i];
        int number = 0;
        if (a == "--device") {
            out.device = value;
        } else if (a == "--dir") {
            out.service.dir = value;
        } else if (a == "--exposure") {
            if (!parse_int(value, 1, 10'000'000, number)) {
                error = "--exposure wants microseconds from 1 to 10000000, not " + value;
                return false;
            }
            out.service.camera.exposure_us = number;
        } else {
            if (!parse_int(value, 0, 1'000'000, number)) {
                error = "--gain wants a whole number from 0 to 1000000, not " + value;
                return false;
            }
            out.service.camera.gain = number;
        }
    }
    if (out.device.empty()) {
        error = "--device /dev/videoN is required (see --help)";
        return false;
    }
    out.service.device_name = out.device;
    return true;
}

}  // namespace tarvo::grabberd
