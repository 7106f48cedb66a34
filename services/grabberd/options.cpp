/*
 * Parses tarvo-grabberd's arguments. walk_option_pairs hands each option and its value to take,
 * which stores the device, folder, exposure and gain and rejects numbers outside their ranges. A
 * device path is then required unless help was asked for.
 */
#include "options.h"

#include "option_pairs.h"

namespace tarvo::grabberd {

const char* const usage_text =
    "usage: tarvo-grabberd --device /dev/videoN [--dir DIR] [--exposure US] [--gain G]\n"
    "  --device PATH   the video4linux capture device (a Bt848/Bt878 card or a USB camera)\n"
    "  --dir DIR       serve DIR/pciCapture4_0 (default /run/vicap; point VICAP_DEVICE_DIR at it)\n"
    "  --exposure US   fixed exposure time in microseconds (default: the device's present value)\n"
    "  --gain G        fixed gain in the device's own units (default: the device's present value)\n"
    "Automatic exposure, gain, white balance and focus are switched off. Runs until SIGTERM.\n";

bool parse_command_line(const std::vector<std::string>& args, CommandLine& out, std::string& error)
{
    using services::parse_int;
    out.service.dir = "/run/vicap";
    const auto take = [&out](const std::string& name, const std::string& value, std::string& why) {
        int number = 0;
        if (name == "--device") {
            out.device = value;
        } else if (name == "--dir") {
            out.service.dir = value;
        } else if (name == "--exposure") {
            if (!parse_int(value, 1, 10'000'000, number)) {
                why = "--exposure wants microseconds from 1 to 10000000, not " + value;
                return false;
            }
            out.service.camera.exposure_us = number;
        } else {
            if (!parse_int(value, 0, 1'000'000, number)) {
                why = "--gain wants a whole number from 0 to 1000000, not " + value;
                return false;
            }
            out.service.camera.gain = number;
        }
        return true;
    };
    if (!services::walk_option_pairs(args, {"--device", "--dir", "--exposure", "--gain"}, out.help, take, error)) {
        return false;
    }
    // When help is asked for, a missing device is not an error.
    if (out.help) {
        return true;
    }
    if (out.device.empty()) {
        error = "--device /dev/videoN is required (see --help)";
        return false;
    }
    // The device path also serves as the device's name in messages.
    out.service.device_name = out.device;
    return true;
}

}  // namespace tarvo::grabberd
