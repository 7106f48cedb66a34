/*
 * Models one board's configuration space, its local register file, an I2C EEPROM and the capture
 * state, all driven by the request handler and the field clock. Registers start from a power-on
 * table. Most writes store the value as given, but writes to the device status, the interrupt
 * status, the I2C command and the PLL register have side effects. The device status is computed on
 * each read from the sticky PLL bit and from whether the camera's input is selected. Capture needs
 * build_capture_program, a matching program start address, both enable bits in two registers, bus
 * mastering in config dword 1 and the camera input. field_passed then marks a finished picture
 * every second field.
 */
#include "grabber_board.h"

namespace tarvo::sim {
namespace {

namespace reg {
constexpr std::uint16_t device_status = 0x000;
constexpr std::uint16_t input_format = 0x004;
constexpr std::uint16_t capture_control = 0x0DC;
constexpr std::uint16_t pll_xci = 0x0F8;
constexpr std::uint16_t interrupt_status = 0x100;
constexpr std::uint16_t dma_control = 0x10C;
constexpr std::uint16_t i2c = 0x110;
constexpr std::uint16_t capture_program_start = 0x114;
constexpr std::uint16_t gpio_output_enable = 0x118;
constexpr std::uint16_t gpio_data = 0x200;
}  // namespace reg

constexpr std::uint32_t status_video_present = 1U << 7;
constexpr std::uint32_t status_horizontal_lock = 1U << 6;
constexpr std::uint32_t status_625_lines = 1U << 4;
constexpr std::uint32_t status_pll_unlocked = 1U << 2;
// Only these low three status bits can be cleared by writing 0; see write_register.
constexpr std::uint32_t status_sticky = 0x07;

constexpr std::uint32_t int_i2c_done = 1U << 8;
constexpr std::uint32_t int_capture_program = 1U << 11;
constexpr std::uint32_t int_i2c_acknowledge = 1U << 25;
constexpr std::uint32_t int_picture_toggle = 1U << 28;
// Bits 0..23 are interrupt events, cleared by writing 1; the top byte is status.
constexpr std::uint32_t int_events = 0x00FFFFFF;

constexpr std::uint32_t i2c_read_phase = 1U << 24;
constexpr std::uint32_t i2c_three_bytes = 1U << 2;
constexpr std::uint32_t eeprom_write_protect = 1U << 21;
constexpr std::uint32_t capture_enable = 0x03;
constexpr std::uint32_t bus_master = 1U << 2;

// Power-on values of the chip's registers (those not listed are 0).
struct ResetValue {
    std::uint16_t offset;
    std::uint8_t value;
};
// Offsets are byte offsets, divided by 4 to index the dword array; each value fits in one byte.
constexpr std::array<ResetValue, 27> reset_values{{
    {0x004, 0x58}, {0x00C, 0x12}, {0x010, 0x16}, {0x014, 0xE0}, {0x018, 0x78}, {0x01C, 0x80}, {0x020, 0x02},
    {0x024, 0xAC}, {0x030, 0xD8}, {0x034, 0xFE}, {0x038, 0xB4}, {0x044, 0xCF}, {0x04C, 0x60}, {0x054, 0x01},
    {0x060, 0x7F}, {0x064, 0x72}, {0x068, 0x82}, {0x078, 0x7F}, {0x08C, 0x12}, {0x090, 0x16}, {0x094, 0xE0},
    {0x098, 0x78}, {0x09C, 0x80}, {0x0A0, 0x02}, {0x0A4, 0xAC}, {0x0C4, 0xCF}, {0x0CC, 0x60},
}};

bool is_eeprom(std::uint32_t address)
{
    // The EEPROM decodes both of its addresses to the same 256 bytes.
    return address == 0xA0 || address == 0xA2;
}

}  // namespace

GrabberBoard::GrabberBoard(const BoardIdentity& identity, std::uint32_t order_code) : identity_(identity)
{
    // Device id in the high half, vendor id in the low half, the same pair answers() compares.
    config_[0] = static_cast<std::uint32_t>(identity.device_id) << 16 | vendor_id;
    config_[1] = 0x00000002;  // memory space on, bus mastering off until the driver's user turns it on
    config_[2] = 0x04000011;  // multimedia video device, revision 0x11
    config_[3] = 0x00004008;  // latency timer 0x40, cache line 8
    config_[4] = 0xE0000008;  // register window
    config_[15] = 0x0000010B;
    for (const ResetValue& r : reset_values) {
        registers_[r.offset / 4] = r.value;
    }
    // Bytes read 0xFF except the four order-code bytes at 0xF8..0xFB, most significant first:
    // order code 0x01020304 gives F8=01, F9=02, FA=03, FB=04.
    eeprom_.fill(0xFF);
    for (int i = 0; i < 4; ++i) {
        eeprom_[static_cast<std::size_t>(0xF8 + i)] = static_cast<std::uint8_t>(order_code >> (8 * (3 - i)));
    }
}

bool GrabberBoard::answers(std::uint16_t device_id, std::uint16_t vendor, std::uint16_t bus, std::uint16_t slot) const
{
    return device_id == identity_.device_id && vendor == vendor_id && bus == identity_.bus && slot == identity_.slot;
}

std::uint32_t GrabberBoard::read_config(std::uint16_t index) const
{
    // An index past the 16 dwords reads config_absent rather than failing.
    return index < config_dwords ? config_[index] : config_absent;
}

void GrabberBoard::write_config(std::uint16_t index, std::uint16_t value)
{
    // Dword 0, the identity, ignores writes; other writes keep the high 16 bits as they were.
    if (index < config_dwords && index != 0) {
        config_[index] = (config_[index] & 0xFFFF0000U) | value;
    }
}

std::uint32_t GrabberBoard::device_status() const
{
    // The sticky bits are ORed with the live video bits, which follow the input selection and are
    // never stored.
    std::uint32_t status = sticky_status_;
    if (camera_on_selected_input()) {
        status |= status_video_present | status_horizontal_lock | status_625_lines;
    }
    return status;
}

std::optional<std::uint32_t> GrabberBoard::read_register(std::uint16_t offset) const
{
    // Offsets must be dword-aligned and below 0x400, so 0x102 or 0x400 give nothing.
    if (offset % 4 != 0 || offset / 4 >= registers_.size()) {
        return std::nullopt;
    }
    // Whatever was written to register 0 is never read back; the computed status replaces it.
    if (offset == reg::device_status) {
        return device_status();
    }
    return registers_[offset / 4];
}

bool GrabberBoard::write_register(std::uint16_t offset, std::uint32_t value)
{
    if (offset % 4 != 0 || offset / 4 >= registers_.size()) {
        return false;
    }
    std::uint32_t& r = registers_[offset / 4];
    switch (offset) {
    case reg::device_status:
        // Write 0 to clear: a sticky bit survives only where `value` has it set, and bits outside
        // status_sticky are kept by ORing in its complement. Sticky 0x04 written with 0 becomes 0;
        // written with 0x04 it stays.
        sticky_status_ &= value | ~status_sticky;
        break;
    case reg::interrupt_status:
        // Write 1 to clear, on the event bits only; the status byte on top (acknowledge, picture
        // toggle) ignores writes.
        r &= ~(value & int_events);
        break;
    case reg::i2c:
        r = value;
        // The command is stored first, so a read transfer can then put its data byte into this
        // same register.
        run_i2c_transfer(value);
        break;
    case reg::pll_xci:
        r = value;
        // Only a Bt878 with a nonzero low 6-bit field sets PLL-unlocked; only a status write
        // clears it again.
        if (identity_.device_id == bt878_id && (value & 0x3F) != 0) {
            sticky_status_ |= status_pll_unlocked;  // a newly programmed PLL needs time to lock
        }
        break;
    default:
        r = value;
        break;
    }
    return true;
}

bool GrabberBoard::eeprom_write_protected() const
{
    // Writes are allowed only while the pin is enabled as an output and driven low; any other
    // state protects.
    const bool driven = (registers_[reg::gpio_output_enable / 4] & eeprom_write_protect) != 0;
    const bool low = (registers_[reg::gpio_data / 4] & eeprom_write_protect) == 0;
    return !(driven && low);
}

void GrabberBoard::run_i2c_transfer(std::uint32_t command)
{
    // The read/write bit is masked off, so 0xA1 reaches the EEPROM just as 0xA0 does.
    const std::uint32_t address = (command >> 24) & 0xFE;
    const bool acknowledged = is_eeprom(address);
    if (acknowledged) {
        // Writes the byte in bits 8..15 at the sub-address in bits 16..23, then moves the pointer
        // past it; uint8 arithmetic wraps 0xFF to 0x00.
        if ((command & i2c_three_bytes) != 0) {
            const auto sub = static_cast<std::uint8_t>(command >> 16);
            if (!eeprom_write_protected()) {
                eeprom_[sub] = static_cast<std::uint8_t>(command >> 8);
            }
            eeprom_pointer_ = static_cast<std::uint8_t>(sub + 1);
        } else if ((command & i2c_read_phase) != 0) {
            // The byte at the pointer replaces bits 8..15 of the I2C register and the pointer
            // advances, so repeated reads stream the EEPROM.
            const std::uint32_t data = eeprom_[eeprom_pointer_];
            eeprom_pointer_ = static_cast<std::uint8_t>(eeprom_pointer_ + 1);
            registers_[reg::i2c / 4] = (command & ~0xFF00U) | data << 8;
        } else {
            // A plain two-byte transfer only sets the pointer for the reads that follow.
            eeprom_pointer_ = static_cast<std::uint8_t>(command >> 16);
        }
    }
    std::uint32_t& status = registers_[reg::interrupt_status / 4];
    // Done is always raised; acknowledge tells whether a device answered at that address.
    status |= int_i2c_done;
    status = acknowledged ? (status | int_i2c_acknowledge) : (status & ~int_i2c_acknowledge);
}

void GrabberBoard::build_capture_program()
{
    program_built_ = true;
}

std::optional<std::uint32_t> GrabberBoard::capture_program() const
{
    if (!program_built_) {
        return std::nullopt;
    }
    return identity_.capture_program_address;
}

bool GrabberBoard::camera_on_selected_input() const
{
    // The multiplexer field is bits 5..6 of the input format. The reset value 0x58 gives (0x58 >>
    // 5) & 3 = 2, so the camera counts as selected from power-on until the GPIO bits change.
    const std::uint32_t mux = (registers_[reg::input_format / 4] >> 5) & 0x03;
    const std::uint32_t gpio_select = registers_[reg::gpio_data / 4] & 0x03;
    return mux == 2 && gpio_select == 0;
}

bool GrabberBoard::capturing() const
{
    // For example, clearing bus mastering through config dword 1 makes this false, so the next
    // field completes no picture.
    return program_built_ && registers_[reg::capture_program_start / 4] == identity_.capture_program_address &&
           (registers_[reg::dma_control / 4] & capture_enable) == capture_enable &&
           (registers_[reg::capture_control / 4] & capture_enable) == capture_enable &&
           (config_[1] & bus_master) != 0 && camera_on_selected_input();
}

void GrabberBoard::stop_capture()
{
    // Only the enable bits are cleared; program_built_ and the start address stay, so setting the
    // bits again resumes capture.
    registers_[reg::dma_control / 4] &= ~capture_enable;
    registers_[reg::capture_control / 4] &= ~capture_enable;
}

bool GrabberBoard::field_passed()
{
    // The count advances even when idle, so picture parity follows the wall-clock field sequence.
    ++fields_;
    if (!capturing() || fields_ % 2 != 0) {
        return false;
    }
    std::uint32_t& status = registers_[reg::interrupt_status / 4];
    // The toggle flips with each picture; the capture-program event stays set until cleared by
    // writing 1.
    status ^= int_picture_toggle;
    status |= int_capture_program;
    // Wraps after 255 to 0.
    registers_[0x0E8 / 4] = (registers_[0x0E8 / 4] + 1) & 0xFF;  // capture counter
    return true;
}

}  // namespace tarvo::sim
