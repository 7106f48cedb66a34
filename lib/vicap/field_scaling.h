// The arithmetic of the per-field scaling and cropping registers, apart from any I/O.
#pragma once

#include <cstdint>
#include <optional>

namespace vicap::scaling {

enum class LineStandard : std::uint8_t { lines_525, lines_625 };

// Systems 0, 3 and 4 are 525-line systems, 1 and 2 625-line; system 5 follows the signal.
LineStandard line_standard(int system, bool signal_has_625_lines);

struct Limits {
    int lines_per_field;
    int width;
};
Limits limits(LineStandard standard, bool all_lines);

// One field as the caller gives it; lines per field.
struct FieldRequest {
    int hoffset = 0;
    int line_offset = 0;
    int width = 0;
    int lines = 0;
    int scaled_width = 0;
    int scaled_lines = 0;
};

// The register values of one field. `crop_low_bits` fills bits 5..0 of the crop register
// (its bits 7..6 stay); `vscale_high_bits` fills bits 4..0 of the vertical scale high register.
struct FieldRegisters {
    std::uint8_t hdelay = 0;
    std::uint8_t vdelay = 0;
    std::uint8_t hactive = 0;
    std::uint8_t vactive = 0;
    std::uint8_t crop_low_bits = 0;
    std::uint8_t hscale_low = 0;
    std::uint8_t hscale_high = 0;
    std::uint8_t vscale_low = 0;
    std::uint8_t vscale_high_bits = 0;
};

// Nothing when the request cannot be programmed (the caller's error 5).
std::optional<FieldRegisters> program_field(const FieldRequest& request, int system, LineStandard standard,
                                            bool all_lines);

// What the registers of one field read back as.
struct FieldReadBack {
    std::uint8_t hdelay_low = 0;
    std::uint8_t vdelay_low = 0;
    std::uint8_t hactive_low = 0;
    std::uint16_t vactive = 0;  // 10 bits
    std::uint16_t hscale = 0;
    std::uint16_t vscale = 0;  // 13 bits
};

struct FieldSize {
    std::int16_t hoffset = 0;
    std::int16_t line_offset = 0;
    std::int16_t width = 0;
    std::int16_t lines = 0;
    std::int16_t scaled_width = 0;
    std::int16_t scaled_lines = 0;
};

FieldSize read_back(const FieldReadBack& registers, LineStandard standard);

// Vertical filter of a field from its scaled width.
std::uint8_t vertical_filter(int scaled_width);

// Bytes per pixel of one of the chip's colour format codes.
std::uint16_t bytes_per_pixel(int format);

}  // namespace vicap::scaling
