// Register offsets and bits of the Bt848/Bt878 as the library uses them. The odd field's
// copy of a per-field register lies 0x80 above the even field's.
#pragma once

#include <cstdint>

namespace vicap::reg {
// Every offset in this namespace is a multiple of 4; a per-field register is listed by its
// even-field offset, and odd_field gives the other copy.
constexpr std::uint16_t device_status = 0x000;
constexpr std::uint16_t input_format = 0x004;
constexpr std::uint16_t temporal_decimation = 0x008;
constexpr std::uint16_t brightness = 0x028;
// Its odd copy is odd_field(even_control) = 0x02C + 0x80 = 0x0AC.
constexpr std::uint16_t even_control = 0x02C;
constexpr std::uint16_t contrast_low = 0x030;
constexpr std::uint16_t saturation_u_low = 0x034;
constexpr std::uint16_t saturation_v_low = 0x038;
constexpr std::uint16_t hue = 0x03C;
constexpr std::uint16_t even_scaling_loop = 0x040;
constexpr std::uint16_t output_format = 0x048;
constexpr std::uint16_t even_vscale_high = 0x04C;
constexpr std::uint16_t burst_delay_a = 0x060;
constexpr std::uint16_t burst_delay_b = 0x064;
constexpr std::uint16_t adc = 0x068;
constexpr std::uint16_t even_vertical_filter = 0x06C;
constexpr std::uint16_t pll_control = 0x084;
constexpr std::uint16_t color_format = 0x0D4;
constexpr std::uint16_t color_control = 0x0D8;
constexpr std::uint16_t capture_control = 0x0DC;
constexpr std::uint16_t capture_counter = 0x0E8;
// Listed directly, although it equals odd_field(even_vertical_filter): 0x06C + 0x80 = 0x0EC.
constexpr std::uint16_t odd_vertical_filter = 0x0EC;
constexpr std::uint16_t pll_f_low = 0x0F0;
constexpr std::uint16_t pll_f_high = 0x0F4;
constexpr std::uint16_t pll_xci = 0x0F8;
constexpr std::uint16_t interrupt_status = 0x100;
constexpr std::uint16_t interrupt_mask = 0x104;
constexpr std::uint16_t dma_control = 0x10C;
constexpr std::uint16_t i2c = 0x110;
constexpr std::uint16_t capture_program_start = 0x114;
constexpr std::uint16_t gpio_output_enable = 0x118;
constexpr std::uint16_t gpio_data = 0x200;
}  // namespace vicap::reg

namespace vicap::status {
// Single-bit masks: 1U << 7 is 0x80, 1U << 4 is 0x10 and 1U << 2 is 0x04.
constexpr std::uint32_t video_present = 1U << 7;
constexpr std::uint32_t lines_625 = 1U << 4;
constexpr std::uint32_t pll_unlocked = 1U << 2;
}  // namespace vicap::status

namespace vicap {
// Two bits together (0x01 and 0x02), unlike the single-bit masks that follow.
constexpr std::uint32_t capture_enable_bits = 0x03;
constexpr std::uint32_t capture_program_interrupt = 0x800;
constexpr std::uint32_t i2c_done = 1U << 8;
constexpr std::uint32_t i2c_read_phase = 1U << 24;
constexpr std::uint32_t i2c_acknowledge = 1U << 25;
constexpr std::uint32_t eeprom_write_protect = 1U << 21;
}  // namespace vicap


namespace vicap {
// The odd field's copy of a per-field register.
constexpr std::uint16_t odd_field(std::uint16_t even_offset)
{
    // The sum is computed as int and narrowed back to 16 bits, so an even offset above 0xFF7F
    // would wrap modulo 0x10000; every offset listed here stays far below that.
    return static_cast<std::uint16_t>(even_offset + 0x80);
}
}  // namespace vicap
