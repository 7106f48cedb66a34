// Input selection, colour system and picture adjustment exports.
#include "driver.h"
#include "library.h"
#include "registers.h"
#include "vicap.h"

#include <array>
#include <chrono>

using namespace vicap;

namespace {

// Indexed by the validated colour system 0..5, with auto_system last; Set_Color_System writes the
// entry into the low five bits of input_format.
constexpr std::array<std::uint8_t, 6> format_codes{9, 19, 22, 20, 21, 24};
constexpr int auto_system = 5;
// The chip locks within microseconds; this only ends the wait on a board that never does.
constexpr auto pll_lock_limit = std::chrono::seconds(1);

bool in_range(std::int32_t value, int low, int high)
{
    // Only the low 16 bits are checked, read as signed, so 0x10005 passes as 5.
    const int v = low16_signed(value);
    return v >= low && v <= high;
}

bool is_flag(std::int32_t value)
{
    return in_range(value, 0, 1);
}

std::uint32_t arg(std::int32_t value)
{
    // Negative values come back as their 16-bit pattern, so -1 becomes 0xFFFF; callers mask it to
    // the field width.
    return low16(value);
}

// Systems that use the 625-line burst delays and the PLL clock.
bool uses_pll(int system)
{
    return system == 1 || system == 2 || system == 4;
}

// Clears the sticky out-of-lock bit until it stays clear.
bool wait_for_pll_lock(Registers& regs)
{
    // The deadline is checked only after a status read has seen the bit set, so at least one read
    // always happens.
    const auto deadline = std::chrono::steady_clock::now() + pll_lock_limit;
    for (;;) {
        const std::uint32_t value = regs.read(reg::device_status);
        // Writing back the read value with the sticky bit cleared keeps the other status bits. The
        // next read then shows whether lock was lost again.
        regs.write(reg::device_status, value & ~status::pll_unlocked);
        driver::wait_us(1);
        if ((value & status::pll_unlocked) == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
}

}  // namespace

extern "C" {

std::int32_t Set_Brightness(std::int32_t device, std::int32_t value)
{
    if (!in_range(value, -128, 127)) {
        return set_error(bad_argument);
    }
    Registers(device).write(reg::brightness, arg(value) & 0xFFU);
    return last_error();
}

std::int32_t Get_Brightness(std::int32_t device)
{
    // Sign-extends the stored byte, so 0xFF written for -1 reads back as -1.
    return static_cast<std::int8_t>(Registers(device).read(reg::brightness));
}

std::int32_t Set_Contrast(std::int32_t device, std::int32_t value)
{
    if (!in_range(value, 0, 511)) {
        return set_error(bad_argument);
    }
    Registers regs(device);
    regs.write(reg::contrast_low, arg(value) & 0xFFU);
    // Contrast is nine bits: the low eight go to contrast_low and bit 8 goes to bit 2 of
    // even_control. For example, 300 (0x12C) stores 0x2C with bit 2 set.
    regs.modify_both_fields(reg::even_control, 0x04, (arg(value) >> 8) << 2);
    return last_error();
}

std::int32_t Get_Contrast(std::int32_t device)
{
    Registers regs(device);
    const std::uint32_t low = regs.read(reg::contrast_low);
    // Rebuilds the nine-bit value from the same two places Set_Contrast wrote.
    const std::uint32_t high = (regs.read(reg::even_control) >> 2) & 1U;
    return static_cast<std::int32_t>(low | high << 8);
}

std::int32_t Set_Saturation(std::int32_t device, std::int32_t u, std::int32_t v)
{
    if (!in_range(u, 0, 511) || !in_range(v, 0, 511)) {
        return set_error(bad_argument);
    }
    Registers regs(device);
    regs.write(reg::saturation_u_low, arg(u) & 0xFFU);
    regs.write(reg::saturation_v_low, arg(v) & 0xFFU);
    // Bit 8 of u goes to bit 1 and bit 8 of v to bit 0 of even_control. For example, u=256, v=1
    // gives 0x03.
    regs.modify_both_fields(reg::even_control, 0x03, (arg(u) >> 8) << 1 | (arg(v) >> 8));
    return last_error();
}

std::int32_t Get_Sat_U(std::int32_t device)
{
    Registers regs(device);
    const std::uint32_t low = regs.read(reg::saturation_u_low);
    return static_cast<std::int32_t>(low | ((regs.read(reg::even_control) >> 1) & 1U) << 8);
}

std::int32_t Get_Sat_V(std::int32_t device)
{
    Registers regs(device);
    const std::uint32_t low = regs.read(reg::saturation_v_low);
    return static_cast<std::int32_t>(low | (regs.read(reg::even_control) & 1U) << 8);
}

std::int32_t Set_Hue(std::int32_t device, std::int32_t value)
{
    if (!in_range(value, -128, 127)) {
        return set_error(bad_argument);
    }
    Registers(device).write(reg::hue, arg(value) & 0xFFU);
    return last_error();
}

std::int32_t Get_HUE(std::int32_t device)
{
    // Returns the raw byte without sign extension, so a hue of -1 reads back as 255, unlike
    // Get_Brightness.
    return static_cast<std::int32_t>(Registers(device).read(reg::hue));
}

std::int32_t Get_Hue(std::int32_t device)
{
    return Get_HUE(device);
}

std::int32_t Set_BW(std::int32_t device, std::int32_t flag)
{
    // Takes no range check; any nonzero low 16 bits set the 0x80 bit.
    Registers(device).modify_both_fields(reg::even_control, 0x80, low16(flag) != 0 ? 0x80 : 0);
    return last_error();
}

std::int32_t Set_Composite(std::int32_t device)
{
    Registers regs(device);
    // Set_S_Video makes the same two calls with mask and bits swapped.
    regs.modify_both_fields(reg::even_control, 0xC0, 0);
    regs.modify(reg::adc, 0, 0x02);
    return last_error();
}

std::int32_t Set_S_Video(std::int32_t device)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return last_error();
    }
    Registers regs(device);
    // Non-BT878 boards reach S-Video through channel 9 (mux 1). Any error that Set_Channel records
    // is still reported by the final last_error.
    if (Internal::is_bt878(*record)) {
        regs.modify(reg::input_format, 0x60, 0);
    } else {
        Set_Channel(device, 9);
    }
    regs.modify(reg::adc, 0x02, 0);
    regs.modify_both_fields(reg::even_control, 0, 0xC0);
    return last_error();
}

std::int32_t Set_Channel(std::int32_t device, std::int32_t channel)
{
    if (!in_range(channel, 1, 9)) {
        return set_error(bad_argument);
    }
    const std::uint32_t c = arg(channel);
    // Channels 1-4 use mux 2, 5-8 use mux 3, and 9 uses mux 1. The low GPIO bits cycle through
    // (c-1)%4; for example, channel 6 gives GPIO 1 and mux 3.
    const std::uint32_t mux = c <= 4 ? 2 : (c <= 8 ? 3 : 1);
    Registers regs(device);
    regs.modify(reg::gpio_data, 0x03, (c - 1) % 4, Width::word);
    regs.modify(reg::input_format, 0x60, mux << 5);
    return last_error();
}

std::int32_t Set_Color_System(std::int32_t device, std::int32_t system)
{
    if (!in_range(system, 0, auto_system)) {
        return set_error(bad_argument);
    }
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return last_error();
    }
    const bool bt878 = Internal::is_bt878(*record);
    int effective = low16_signed(system);
    Registers regs(device);
    // The auto format code is written first. Afterwards the 625-line status bit picks system 1 or
    // 0 for the burst and PLL settings below.
    regs.modify(reg::input_format, 0x1F, format_codes[static_cast<std::size_t>(effective)]);
    if (effective == auto_system) {
        effective = (regs.read(reg::device_status) & status::lines_625) != 0 ? 1 : 0;
    }
    // Only a BT878 running system 1, 2 or 4, whether given directly or chosen by auto, uses the
    // PLL.
    const bool pll = bt878 && uses_pll(effective);
    if (!bt878) {
        regs.write(reg::burst_delay_a, 0x81);
        regs.write(reg::burst_delay_b, 0x73);
    } else if (pll) {
        regs.write(reg::burst_delay_a, 0x88);
        regs.write(reg::burst_delay_b, 0x73);
    } else {
        regs.write(reg::burst_delay_a, 0x70);
        regs.write(reg::burst_delay_b, 0x5D);
    }
    if (pll) {
        regs.modify(reg::pll_control, 0x18, 0);
        regs.write(reg::pll_f_low, 0xF9);
        regs.write(reg::pll_f_high, 0xDC);
        regs.write(reg::pll_xci, 0x8E);
        // On timeout, pll_control keeps its cleared 0x18 bits and the function returns without the
        // settle wait.
        if (!wait_for_pll_lock(regs)) {
            return set_error(init_failed);
        }
        // The low three bits are kept and 8 is added, which sets bit 3 and leaves bit 4 clear; for
        // example, 0x1D becomes 0x0D.
        regs.write(reg::pll_control, (regs.read(reg::pll_control) & 0x07U) + 8);
    } else if (bt878) {
        regs.modify(reg::pll_control, 0x18, 0);
        regs.modify(reg::pll_xci, 0x3F, 0);
    }
    // Every successful path, including non-BT878 boards, waits 10 microseconds before returning.
    driver::wait_us(10);
    return last_error();
}

std::int32_t Set_LDec(std::int32_t device, std::int32_t flag, std::int32_t filter)
{
    if (!is_flag(flag) || !in_range(filter, 0, 3)) {
        return set_error(bad_argument);
    }
    Registers regs(device);
    // The filter is range-checked even when flag is 1, but it is written only when flag is 0.
    if (arg(flag) == 1) {
        regs.modify_both_fields(reg::even_control, 0x20, 0);
    } else {
        regs.modify_both_fields(reg::even_control, 0, 0x20);
        regs.modify_both_fields(reg::even_scaling_loop, 0x18, arg(filter) << 3);
    }
    return last_error();
}

std::int32_t Set_AGC(std::int32_t device, std::int32_t flag1, std::int32_t flag2, std::int32_t flag3)
{
    if (!is_flag(flag1) || !is_flag(flag2) || !is_flag(flag3)) {
        return set_error(bad_argument);
    }
    Registers regs(device);
    // The 0xC0 mask also clears bit 7; flag2 and flag3 go to bits 4 and 0 of adc.
    regs.modify_both_fields(reg::even_scaling_loop, 0xC0, arg(flag1) << 6);
    regs.modify(reg::adc, 0x11, arg(flag2) << 4 | arg(flag3));
    return last_error();
}

std::int32_t Set_CKill(std::int32_t device, std::int32_t flag)
{
    if (!is_flag(flag)) {
        return set_error(bad_argument);
    }
    // The 0xA0 mask clears bit 7 as well as the bit-5 flag.
    Registers(device).modify_both_fields(reg::even_scaling_loop, 0xA0, arg(flag) << 5);
    return last_error();
}

std::int32_t Set_ColorBars(std::int32_t device, std::int32_t flag)
{
    if (!is_flag(flag)) {
        return set_error(bad_argument);
    }
    Registers(device).modify(reg::color_control, 0x40, arg(flag) << 6);
    return last_error();
}

std::int32_t Set_Interlace(std::int32_t device, std::int32_t mode)
{
    if (!in_range(mode, 0, 2)) {
        return set_error(bad_argument);
    }
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return last_error();
    }
    if (arg(mode) == 2 && !Internal::is_bt878(*record)) {
        return set_error(needs_bt878);
    }
    // Mode 0 clears both bits, mode 1 sets 0x20, and mode 2 (BT878 only) sets 0x80.
    const std::uint32_t bits = arg(mode) == 1 ? 0x20 : (arg(mode) == 2 ? 0x80 : 0);
    Registers(device).modify_both_fields(reg::even_vscale_high, 0xA0, bits);
    return last_error();
}

std::int32_t LumaControl(std::int32_t device, std::int32_t flag, std::int32_t mode)
{
    if (!is_flag(flag) || !in_range(mode, 0, 3)) {
        return set_error(bad_argument);
    }
    // The sum is shifted to bit 6 and truncated to a byte; for example, flag 1 with mode 3 gives
    // 320, stored as 0x40.
    Registers(device).write(reg::output_format, ((arg(flag) * 2 + arg(mode)) * 64) & 0xFFU);
    return last_error();
}

std::int32_t TemporalDect(std::int32_t device, std::int32_t flag1, std::int32_t flag2, std::int32_t rate)
{
    // The rate has six bits; a larger one would spill into the two flag bits.
    if (!is_flag(flag1) || !is_flag(flag2) || !in_range(rate, 0, 63)) {
        return set_error(bad_argument);
    }
    // flag1 goes to bit 7, flag2 to bit 6, and the rate to bits 0-5; for example, 1, 0, 10 writes
    // 138.
    Registers(device).write(reg::temporal_decimation, arg(flag1) * 128 + arg(flag2) * 64 + arg(rate));
    return last_error();
}

std::int32_t Set_GPIO_Direction(std::int32_t device, std::int32_t mask)
{
    if (!in_range(mask, 0, 4095)) {
        return set_error(bad_argument);
    }
    // The mask moves up two bits and bits 0-1 are always outputs, the pins Set_Channel drives; for
    // example, mask 1 writes 7.
    Registers(device).write(reg::gpio_output_enable, arg(mask) * 4 + 3, Width::dword);
    return last_error();
}

std::int32_t Set_GPIO_Data(std::int32_t device, std::int32_t value)
{
    if (!in_range(value, 0, 4095)) {
        return set_error(bad_argument);
    }
    Registers regs(device);
    const std::uint32_t old = regs.read(reg::gpio_data, Width::word);
    // Keeps the channel-select bits 0-1 and places the value in bits 2-13.
    regs.write(reg::gpio_data, (old & 0x03U) | arg(value) << 2, Width::word);
    return last_error();
}

std::int32_t Get_GPIO_Data(std::int32_t device)
{
    // Reverses the Set_GPIO_Data layout: it drops bits 0-1 and keeps twelve bits.
    return static_cast<std::int32_t>((Registers(device).read(reg::gpio_data, Width::dword) / 4) % 4096);
}

std::int32_t Set_Ext_IO(std::int32_t device, std::int32_t flag)
{
    if (!require_bt878(device)) {
        return last_error();
    }
    // The polarity is inverted: a nonzero flag clears bit 14 and zero sets it.
    Registers(device).modify(reg::gpio_data, 1U << 14, low16(flag) != 0 ? 0 : 1U << 14, Width::word);
    return last_error();
}

std::int32_t Read_Ext_IO(std::int32_t device)
{
    if (!require_bt878(device)) {
        // A non-BT878 board reads as 0, the same result as a low input.
        return 0;
    }
    return static_cast<std::int32_t>((Registers(device).read(reg::gpio_data, Width::word) >> 15) & 1U);
}

}  // extern "C"
