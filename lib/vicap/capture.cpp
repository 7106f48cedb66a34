// Life cycle and capture exports.
#include "driver.h"
#include "library.h"
#include "registers.h"
#include "vicap.h"

#include <unistd.h>

#include <array>

using namespace vicap;

namespace {

constexpr std::uint32_t version_number = 0x00040033;

std::uint32_t get_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void stop_capture(Registers& regs)
{
    regs.modify(reg::dma_control, capture_enable_bits, 0);
    regs.modify(reg::capture_control, capture_enable_bits, 0);
}

}  // namespace

extern "C" {

std::int32_t Max_Device_Number()
{
    return boards().Max_Device_Number();
}

std::uint32_t GetVersionNumber()
{
    return version_number;
}

std::int32_t Get_Error()
{
    const std::uint16_t code = last_error();
    set_error(no_error);
    return code;
}

std::int32_t Initialize(std::int32_t device)
{
    if (board(device) == nullptr) {
        return last_error();
    }
    Registers regs(device);
    regs.write(reg::interrupt_status, 0xFFFFFFFF, Width::dword);
    regs.write(reg::even_scaling_loop, 0);
    regs.write(odd_field(reg::even_scaling_loop), 0);
    regs.write(reg::burst_delay_a, 0x81);
    regs.write(reg::burst_delay_b, 0x73);
    regs.write(reg::color_format, 0x11);
    regs.write(reg::color_control, 0x10);
    regs.write(reg::gpio_output_enable, 3);
    regs.write(reg::gpio_data, 0);
    regs.write(reg::dma_control, 0x0C);
    regs.write(reg::adc, 0x82);
    regs.write(reg::interrupt_mask, 0, Width::dword);
    regs.write(reg::temporal_decimation, 0, Width::dword);
    regs.modify(reg::gpio_output_enable, 0, 1U << 14, Width::dword);
    return set_error(regs.failures() != 0 ? init_failed : no_error);
}

std::int32_t Start_Grabber(std::int32_t device)
{
    if (board(device) == nullptr) {
        return last_error();
    }
    Registers regs(device);
    stop_capture(regs);
    regs.write(reg::interrupt_mask, capture_program_interrupt, Width::dword);
    std::array<std::uint8_t, 4> address{};
    if (!regs.io_control(request::capture_program, nullptr, 0, address.data(), 4)) {
        return last_error();  // no capture program: capture stays off
    }
    regs.write(reg::capture_program_start, get_u32(address.data()), Width::dword);
    regs.modify(reg::capture_control, 0, capture_enable_bits);
    regs.modify(reg::dma_control, 0, capture_enable_bits);
    return last_error();
}

std::int32_t Stop_Grabber(std::int32_t device)
{
    Registers regs(device);
    stop_capture(regs);
    return last_error();
}

std::int32_t Data_Present(std::int32_t device)
{
    return static_cast<std::int32_t>(Registers(device).read(reg::interrupt_status, Width::dword) >> 28);
}

void* GetPictureBufferAddress(std::int32_t device)
{
    if (board(device) == nullptr) {
        return nullptr;
    }
    Registers regs(device);
    std::array<std::uint8_t, 4> size{};
    int fd = -1;
    const bool ok = regs.io_control(request::picture_buffer, nullptr, 0, size.data(), 4, &fd);
    void* address = ok ? map_picture_buffer(device, fd, get_u32(size.data())) : nullptr;
    if (fd >= 0) {
        ::close(fd);
    }
    if (ok && address == nullptr) {
        set_error(bad_handle);
    }
    return address;
}

std::int32_t Get_Signal_Status(std::int32_t device)
{
    return static_cast<std::int32_t>((Registers(device).read(reg::device_status) >> 6) & 3U);
}

std::int32_t Get_Video_Status(std::int32_t device)
{
    return static_cast<std::int32_t>((Registers(device).read(reg::device_status) & status::lines_625) != 0);
}

std::int32_t Get_CaptureCounter(std::int32_t device)
{
    if (!require_bt878(device)) {
        return 0;
    }
    return static_cast<std::int32_t>(Registers(device).read(reg::capture_counter));
}

std::int32_t Reset_CaptureCounter(std::int32_t device)
{
    if (!require_bt878(device)) {
        return last_error();
    }
    Registers(device).write(reg::capture_counter, 0);
    return last_error();
}

std::int32_t Set_Interrupt(std::int32_t device, std::uint32_t mask)
{
    Registers regs(device);
    std::uint32_t value = regs.read(reg::interrupt_mask, Width::dword);
    value = mask != 0 ? (value | mask) : (value & ~0x2U);
    regs.write(reg::interrupt_mask, value, Width::dword);
    return last_error();
}

std::int32_t Reset_Interrupt(std::int32_t device)
{
    Registers regs(device);
    regs.write(reg::interrupt_status, regs.read(reg::interrupt_status, Width::dword), Width::dword);
    return last_error();
}

std::int32_t ActivateFieldInterrupt(std::int32_t device, void** event)
{
    return set_error(boards().ActivateFieldInterrupt(low16(device), event));
}

std::int32_t FlipPicture(std::int32_t device, std::int32_t flag)
{
    return set_error(boards().FlipPicture(low16(device), static_cast<unsigned char>(flag)));
}

std::int32_t Read_Local_DWord(std::int32_t device, std::int32_t offset, std::uint32_t* value)
{
    unsigned long full = 0;
    const unsigned short code = boards().Read_Local_DWord(low16(device), low16(offset), &full);
    if (code == no_error && value != nullptr) {
        *value = static_cast<std::uint32_t>(full);
    }
    return set_error(code);
}

std::int32_t Write_Local_DWord(std::int32_t device, std::int32_t offset, std::uint32_t value)
{
    return set_error(boards().Write_Local_DWord(low16(device), low16(offset), value));
}

}  // extern "C"
