/*
 * Turns a caller's per-field geometry into the chip's scaling and cropping register bytes and
 * back, with no register I/O. The line standard selects a set of frame heights, scaled-width
 * limits and delay factors. program_field validates a request against that set and derives
 * horizontal delay, vertical active and both scale factors, then splits them into low bytes and
 * packed high bits. read_back inverts the scale formulas to recover sizes from register values,
 * and two helpers map a scaled width to a vertical filter and a colour format code to bytes per
 * pixel.
 */
#include "field_scaling.h"

#include <cmath>

namespace vicap::scaling {
namespace {

// Frame heights count both fields while the line limits count one field; e.g. 480 frame lines
// against a limit of 240 per field.
struct StandardConstants {
    int full_lines;           // Set_Image
    int full_lines_all;       // Set_Image_AllLines
    int full_width;           // for scaling
    int width_limit;
    int line_limit;           // per field, Set_Image
    int line_limit_all;       // per field, Set_Image_AllLines
    int delay_numerator;      // horizontal delay factor of the standard (read-back)
    int delay_denominator;
};

constexpr StandardConstants constants_525{480, 502, 754, 720, 240, 251, 135, 754};
constexpr StandardConstants constants_625{576, 608, 922, 768, 288, 304, 186, 922};

const StandardConstants& constants(LineStandard standard)
{
    return standard == LineStandard::lines_525 ? constants_525 : constants_625;
}

// The delay factor and vertical delay go by system number alone, not by line standard.
bool is_625_system(int system)
{
    return system == 1 || system == 2;
}

// Keeps bits 7..0; e.g. 754 = 0x2F2 gives 0xF2.
std::uint8_t low_byte(long value)
{
    return static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xFFU);
}

// Bits 9..8 as a 2-bit value; e.g. 754 = 0x2F2 gives 2.
std::uint8_t high_bits(long value)
{
    return static_cast<std::uint8_t>((static_cast<unsigned long>(value) >> 8) & 0x03U);
}

}  // namespace

// Any system other than 0, 3, 4 and 5 gets 625 lines; e.g. system 7 does.
LineStandard line_standard(int system, bool signal_has_625_lines)
{
    if (system == 5) {
        return signal_has_625_lines ? LineStandard::lines_625 : LineStandard::lines_525;
    }
    return (system == 0 || system == 3 || system == 4) ? LineStandard::lines_525 : LineStandard::lines_625;
}

Limits limits(LineStandard standard, bool all_lines)
{
    const StandardConstants& c = constants(standard);
    return {all_lines ? c.line_limit_all : c.line_limit, c.width_limit};
}

std::optional<FieldRegisters> program_field(const FieldRequest& request, int system, LineStandard standard,
                                            bool all_lines)
{
    const StandardConstants& c = constants(standard);
    const int full_lines = all_lines ? c.full_lines_all : c.full_lines;

    // Zeros fall back to defaults: hoffset 1, width and scaled width 60, and 120 frame lines, i.e.
    // 60 per field.
    int hoffset = request.hoffset == 0 ? 1 : request.hoffset;
    const int width = request.width == 0 ? 60 : request.width;
    const int scaled_width = request.scaled_width == 0 ? 60 : request.scaled_width;
    // Doubled to frame lines, counting the line offset too; e.g. offset 0 and 240 lines give 480.
    int frame_lines = (request.line_offset + request.lines) * 2;
    int scaled_frame_lines = request.scaled_lines * 2;
    if (frame_lines == 0) {
        frame_lines = 120;
    }
    if (scaled_frame_lines == 0) {
        scaled_frame_lines = 120;
    }
    // Refuses downscaling and any overhang of more than 2 pixels; e.g. width 640 with hoffset 10
    // in a scaled width of 640 fails, since 642 < 650.
    if (scaled_width < width || scaled_width + 2 < width + hoffset || scaled_frame_lines < frame_lines ||
        scaled_frame_lines + 2 < frame_lines + 1) {
        return std::nullopt;
    }
    if (scaled_width > c.full_width || scaled_frame_lines > full_lines) {
        return std::nullopt;
    }

    // The factor goes by system, so system 5 on a 625-line signal still uses 135/754.
    const int numerator = is_625_system(system) ? 186 : 135;
    const int denominator = is_625_system(system) ? 922 : 754;
    // E.g. system 0, scaled width 640, hoffset 1: 640*135/754 = 114.59, plus 1, truncated to 115.
    const auto hdelay = static_cast<long>(
        std::trunc(static_cast<double>(scaled_width) * numerator / denominator + hoffset));
    const int vdelay = all_lines ? 2 : (is_625_system(system) ? 34 : 24);
    // E.g. 480 frame lines in a 480-line scaled frame with a full frame of 480 gives 480 = 0x1E0.
    const auto vactive = static_cast<long>(
        std::trunc(static_cast<double>(frame_lines) * full_lines / scaled_frame_lines));
    // E.g. (754 - 640) * 4096 / 640 = 729.6, truncated to 729.
    const auto hscale = static_cast<long>(
        std::trunc(static_cast<double>(c.full_width - scaled_width) * 4096.0 / scaled_width));
    // E.g. 480 full lines scaled to 240: 65536 - 240*512/240 = 65024. Only 13 bits survive, so
    // 7680 (0x1E00) is stored, and an unscaled 65536 becomes 0.
    const double vscale_exact =
        65536.0 - static_cast<double>(full_lines - scaled_frame_lines) * 512.0 / scaled_frame_lines;
    const auto vscale =
        static_cast<long>(all_lines ? std::nearbyint(vscale_exact) : std::trunc(vscale_exact)) & 0x1FFFL;

    FieldRegisters r;
    // The lowest bit is cleared; e.g. 115 is stored as 114.
    r.hdelay = static_cast<std::uint8_t>(low_byte(hdelay) & 0xFEU);
    r.vdelay = low_byte(vdelay);
    r.hactive = low_byte(width);
    r.vactive = low_byte(vactive);
    // Bits 5..4 take vactive's high bits, 3..2 hdelay's and 1..0 width's; hdelay's come from the
    // value before its lowest bit was cleared.
    r.crop_low_bits = static_cast<std::uint8_t>(high_bits(vactive) << 4 | high_bits(hdelay) << 2 | high_bits(width));
    r.hscale_low = low_byte(hscale);
    r.hscale_high = low_byte(hscale >> 8);
    r.vscale_low = low_byte(vscale);
    // Bits 12..8 of the 13-bit vertical scale.
    r.vscale_high_bits = static_cast<std::uint8_t>((vscale >> 8) & 0x1F);
    return r;
}

// Inverts program_field's scale formulas with the standard's frame height, never the all-lines
// one. E.g. vscale 7680 gives a step of (8192 - 7680)/512 = 1, so 480/2 = 240 scaled lines. hscale
// 729 gives 754/1.178 = 640. The delay factor here comes from the line standard, not the system
// number.
FieldSize read_back(const FieldReadBack& registers, LineStandard standard)
{
    const StandardConstants& c = constants(standard);
    // A 13-bit scale of 0 stands for 65536 (no vertical scaling).
    const double step_part = registers.vscale == 0 ? 0.0 : (8192.0 - registers.vscale) / 512.0;
    const auto scaled_lines = static_cast<int>(std::trunc(c.full_lines / (step_part + 1.0)));
    const auto lines = static_cast<int>(std::trunc(static_cast<double>(registers.vactive) * scaled_lines / c.full_lines));
    const auto scaled_width =
        static_cast<int>(std::trunc(c.full_width / (static_cast<double>(registers.hscale) / 4096.0 + 1.0)));
    const double hoffset = registers.hdelay_low -
                           static_cast<double>(scaled_width) * c.delay_numerator / c.delay_denominator;

    FieldSize size;
    size.hoffset = static_cast<std::int16_t>(std::nearbyint(hoffset));
    // Read back as the vertical delay less 33.
    size.line_offset = static_cast<std::int16_t>(registers.vdelay_low - 33);
    size.width = registers.hactive_low;
    size.lines = static_cast<std::int16_t>(lines);
    size.scaled_width = static_cast<std::int16_t>(scaled_width);
    size.scaled_lines = static_cast<std::int16_t>(scaled_lines);
    return size;
}

// Up to 192 gives 2, 193..384 gives 1, anything wider gives 0.
std::uint8_t vertical_filter(int scaled_width)
{
    if (scaled_width <= 192) {
        return 2;
    }
    return scaled_width <= 384 ? 1 : 0;
}

// Format 0 gives 4, 2..5 give 2 and 6..7 give 1; every other code, 1 and negatives included, gives
// 3.
std::uint16_t bytes_per_pixel(int format)
{
    if (format == 0) {
        return 4;
    }
    if (format >= 2 && format <= 5) {
        return 2;
    }
    if (format == 6 || format == 7) {
        return 1;
    }
    return 3;
}

}  // namespace vicap::scaling
