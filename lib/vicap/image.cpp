// Picture geometry: Set_Image, Set_Image_AllLines and Get_Image_Size.
#include "field_scaling.h"
#include "library.h"
#include "registers.h"
#include "vicap.h"

#include <array>

using namespace vicap;
using scaling::FieldRequest;
using scaling::LineStandard;

namespace {

// Offsets of one field's scaling and cropping registers.
struct FieldOffsets {
    std::uint16_t crop, vdelay, vactive, hdelay, hactive, hscale_high, hscale_low, vscale_high, vscale_low;
};
// Each odd-field offset is its even-field counterpart plus 0x80. Both tables list the registers in
// the member order of FieldOffsets, crop first.
constexpr FieldOffsets odd_offsets{0x08C, 0x090, 0x094, 0x098, 0x09C, 0x0A0, 0x0A4, 0x0CC, 0x0D0};
constexpr FieldOffsets even_offsets{0x00C, 0x010, 0x014, 0x018, 0x01C, 0x020, 0x024, 0x04C, 0x050};

// Holds the arguments of Set_Image after narrowing to 16 bits. The odd and even fields each carry
// their geometry and a format, while system, interlace and driver_value apply to the whole
// picture.
struct ImageArgs {
    std::int32_t device;
    FieldRequest odd;
    int odd_format;
    FieldRequest even;
    int even_format;
    int system;
    int interlace;
    std::uint16_t driver_value;
};

FieldRequest field(std::int32_t hoffset, std::int32_t line_offset, std::int32_t width, std::int32_t lines,
                   std::int32_t scaled_width, std::int32_t scaled_lines)
{
    // Each 32-bit argument keeps only its low 16 bits, read as signed: 0x00010280 becomes 640 and
    // 0x0000FFFF becomes -1, which within() later rejects for sizes.
    return {low16_signed(hoffset), low16_signed(line_offset), low16_signed(width),
            low16_signed(lines),   low16_signed(scaled_width), low16_signed(scaled_lines)};
}

bool within(int value, int limit)
{
    // The range is inclusive at both ends, so a size of exactly the limit passes and any negative
    // value fails.
    return value >= 0 && value <= limit;
}

bool within_limits(const FieldRequest& f, scaling::Limits limits)
{
    // Source and scaled sizes are held to the same per-field limit in each direction. The offsets
    // are not checked here and are left to program_field.
    return within(f.lines, limits.lines_per_field) && within(f.scaled_lines, limits.lines_per_field) &&
           within(f.width, limits.width) && within(f.scaled_width, limits.width);
}

// The line standard of a system; system 5 asks the chip and needs a signal.
std::optional<LineStandard> standard_of(std::int32_t device, int system)
{
    // Systems 0 to 4 fix the line standard themselves; only system 5 depends on what the chip
    // currently reports.
    if (system != 5) {
        return scaling::line_standard(system, false);
    }
    const std::uint32_t status = Registers(device).read(reg::device_status);
    // Without a signal the line count cannot be known, so callers turn this into a bad argument.
    if ((status & status::video_present) == 0) {
        return std::nullopt;
    }
    return scaling::line_standard(system, (status & status::lines_625) != 0);
}

void write_field(Registers& regs, const FieldOffsets& at, const scaling::FieldRegisters& r)
{
    // The delay and active registers are written whole. The crop and vertical-scale-high registers
    // go through read-modify-write so their other bits survive.
    regs.write(at.hdelay, r.hdelay);
    regs.write(at.vdelay, r.vdelay);
    regs.write(at.hactive, r.hactive);
    regs.write(at.vactive, r.vactive);
    // Only the low six bits are replaced; bits 6 and 7 keep their current value.
    regs.modify(at.crop, 0x3F, r.crop_low_bits);
    regs.write(at.hscale_low, r.hscale_low);
    regs.write(at.hscale_high, r.hscale_high);
    regs.write(at.vscale_low, r.vscale_low);
    // Only the low five bits carry the vertical scale's high part; the rest of the register is
    // preserved.
    regs.modify(at.vscale_high, 0x1F, r.vscale_high_bits);
}

void put_u16(std::uint8_t* p, int value)
{
    // Narrowing makes negative values wrap, so -1 is stored as the bytes FF FF. The low byte goes
    // first.
    const auto v = static_cast<std::uint16_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::array<std::uint8_t, 22> geometry_record(const ImageArgs& a)
{
    // Eleven values, with the even field before the odd in each pair, stored as consecutive
    // little-endian 16-bit words. The record size of 22 must stay twice this count.
    const std::array<int, 11> fields{a.even.line_offset,
                                     a.odd.line_offset,
                                     a.even.lines,
                                     a.odd.lines,
                                     a.even.width,
                                     a.odd.width,
                                     scaling::bytes_per_pixel(a.even_format),
                                     scaling::bytes_per_pixel(a.odd_format),
                                     a.interlace,
                                     a.driver_value,
                                     a.system};
    std::array<std::uint8_t, 22> record{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        put_u16(record.data() + 2 * i, fields[i]);
    }
    return record;
}

// Every argument is checked before the first write.
std::int32_t set_image(const ImageArgs& a, bool all_lines)
{
    // Each format must fit in a nibble because both are packed into one byte below. Interlace 2 is
    // further limited to Bt878 boards.
    if (a.system < 0 || a.system > 5 || a.odd_format < 0 || a.odd_format > 15 || a.even_format < 0 ||
        a.even_format > 15 || a.interlace < 0 || a.interlace > 2) {
        return set_error(bad_argument);
    }
    const PCI_DEVICE* record = board(a.device);
    if (record == nullptr) {
        return last_error();
    }
    if (a.interlace == 2 && !Internal::is_bt878(*record)) {
        return set_error(needs_bt878);
    }
    // For system 5 this reads the chip, which also sets the last error. A missing signal still
    // ends in bad_argument here.
    const auto standard = standard_of(a.device, a.system);
    if (!standard) {
        return set_error(bad_argument);
    }
    // The limits depend on both the line standard and all_lines.
    const scaling::Limits limits = scaling::limits(*standard, all_lines);
    if (!within_limits(a.odd, limits) || !within_limits(a.even, limits)) {
        return set_error(bad_argument);
    }
    // Both fields are computed before anything is written, so a failure in either leaves the board
    // untouched.
    const auto odd = scaling::program_field(a.odd, a.system, *standard, all_lines);
    const auto even = scaling::program_field(a.even, a.system, *standard, all_lines);
    if (!odd || !even) {
        return set_error(bad_argument);
    }

    // Only Set_Image switches the colour system; the AllLines variant leaves it as it is.
    if (!all_lines && Set_Color_System(a.device, a.system) != no_error) {
        return last_error();
    }
    Registers regs(a.device);
    // The odd format goes in the high nibble and the even in the low: odd 4 and even 2 give 0x42.
    regs.write(reg::color_format, static_cast<std::uint32_t>(a.odd_format * 16 + a.even_format));
    // Each field's vertical filter is chosen from its own scaled width.
    regs.write(reg::even_vertical_filter, scaling::vertical_filter(a.even.scaled_width));
    regs.write(reg::odd_vertical_filter, scaling::vertical_filter(a.odd.scaled_width));
    write_field(regs, odd_offsets, *odd);
    write_field(regs, even_offsets, *even);
    // Interlace is set after both fields are programmed. A failure here returns before the driver
    // receives the new geometry.
    if (Set_Interlace(a.device, a.interlace) != no_error) {
        return last_error();
    }
    // The result of the geometry request is not checked here. Registers leaves its code as the
    // last error, which is returned below.
    const auto geometry = geometry_record(a);
    regs.io_control(request::capture_geometry, geometry.data(), static_cast<std::uint32_t>(geometry.size()),
                    nullptr, 0);
    return last_error();
}

// Argument order: a2 to a7 are the odd field (hoffset, line_offset, width, lines, scaled width,
// scaled lines) and a8 the odd format. a9 to a14 are the even field and a15 the even format. a16
// is the system, a17 interlace and a18 the driver value, the only one kept unsigned.
ImageArgs image_args(std::int32_t device, std::int32_t a2, std::int32_t a3, std::int32_t a4, std::int32_t a5,
                     std::int32_t a6, std::int32_t a7, std::int32_t a8, std::int32_t a9, std::int32_t a10,
                     std::int32_t a11, std::int32_t a12, std::int32_t a13, std::int32_t a14, std::int32_t a15,
                     std::int32_t a16, std::int32_t a17, std::int32_t a18)
{
    return {device,           field(a2, a3, a4, a5, a6, a7),    low16_signed(a8),  field(a9, a10, a11, a12, a13, a14),
            low16_signed(a15), low16_signed(a16), low16_signed(a17), low16(a18)};
}

}  // namespace

extern "C" {

// Set_Image and Set_Image_AllLines differ only in the all_lines flag. It picks the limits passed
// to scaling and decides whether Set_Color_System runs.
std::int32_t Set_Image(std::int32_t device, std::int32_t a2, std::int32_t a3, std::int32_t a4, std::int32_t a5,
                       std::int32_t a6, std::int32_t a7, std::int32_t a8, std::int32_t a9, std::int32_t a10,
                       std::int32_t a11, std::int32_t a12, std::int32_t a13, std::int32_t a14, std::int32_t a15,
                       std::int32_t a16, std::int32_t a17, std::int32_t a18)
{
    return set_image(image_args(device, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18),
                     false);
}

std::int32_t Set_Image_AllLines(std::int32_t device, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                                std::int32_t a5, std::int32_t a6, std::int32_t a7, std::int32_t a8, std::int32_t a9,
                                std::int32_t a10, std::int32_t a11, std::int32_t a12, std::int32_t a13,
                                std::int32_t a14, std::int32_t a15, std::int32_t a16, std::int32_t a17,
                                std::int32_t a18)
{
    return set_image(image_args(device, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18),
                     true);
}

std::int32_t Get_Image_Size(std::int32_t device, std::int32_t field_number, std::int32_t system,
                            std::int16_t* hoffset, std::int16_t* line_offset, std::int16_t* width,
                            std::int16_t* lines, std::int16_t* scaled_width, std::int16_t* scaled_lines)
{
    // Both selectors are narrowed to 16 bits first, so 0x00010001 counts as field 1.
    const int f = low16_signed(field_number);
    const int s = low16_signed(system);
    if (f < 0 || f > 1 || s < 0 || s > 5 || hoffset == nullptr || line_offset == nullptr || width == nullptr ||
        lines == nullptr || scaled_width == nullptr || scaled_lines == nullptr) {
        return set_error(bad_argument);
    }
    // The standard is needed to turn raw register values back into sizes; with system 5 and no
    // signal there is none.
    const auto standard = standard_of(device, s);
    if (!standard) {
        return set_error(bad_argument);
    }
    // Field 1 reads the odd copy of the registers, field 0 the even copy.
    const FieldOffsets& at = f == 1 ? odd_offsets : even_offsets;
    Registers regs(device);
    scaling::FieldReadBack r;
    r.hdelay_low = static_cast<std::uint8_t>(regs.read(at.hdelay));
    r.vdelay_low = static_cast<std::uint8_t>(regs.read(at.vdelay));
    r.hactive_low = static_cast<std::uint8_t>(regs.read(at.hactive));
    const std::uint32_t crop = regs.read(at.crop);
    // Bits 4 and 5 of the crop register become bits 8 and 9 of vactive: a vactive register of 0xE0
    // with crop 0x10 gives 0x1E0, which is 480.
    r.vactive = static_cast<std::uint16_t>(regs.read(at.vactive) | ((crop >> 4) & 0x03U) << 8);
    r.hscale = static_cast<std::uint16_t>(regs.read(at.hscale_high) << 8 | regs.read(at.hscale_low));
    // Only the low five bits of vscale_high belong to the scale, the same mask write_field uses.
    r.vscale = static_cast<std::uint16_t>((regs.read(at.vscale_high) & 0x1FU) << 8 | regs.read(at.vscale_low));
    // A failed read yields 0, so any failure stops here before those values are decoded, and the
    // outputs are left unchanged.
    if (regs.failures() != 0) {
        return last_error();
    }
    const scaling::FieldSize size = scaling::read_back(r, *standard);
    *hoffset = size.hoffset;
    *line_offset = size.line_offset;
    *width = size.width;
    *lines = size.lines;
    *scaled_width = size.scaled_width;
    *scaled_lines = size.scaled_lines;
    return last_error();
}

}  // extern "C"
