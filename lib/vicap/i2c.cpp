// The chip's I2C master, the board EEPROM, the order code and the extended input selection.
#include "driver.h"
#include "library.h"
#include "order_codes.h"
#include "registers.h"
#include "vicap.h"

#include <chrono>
#include <cstring>
#include <optional>

using namespace vicap;

namespace {

constexpr int eeprom_address = 0xA0;
constexpr int order_code_address = 0xA2;
constexpr int order_code_first_byte = 0xF8;
// Bytes 0..251 are written by I2C_WriteEEProm and 252..255 only by I2C_WriteEEPromSV.
constexpr int last_eeprom_byte = 251;       // above: the protected area
constexpr std::uint8_t fast_bus = 1;
// The chip always ends a transfer; this only ends the wait on a board that never does.
constexpr auto transfer_limit = std::chrono::seconds(1);
constexpr auto signal_search_time = std::chrono::milliseconds(100);

// Mode 0 picks the first value and any other mode the second; each write value differs from its
// read value only in bit 2, e.g. 0x83 and 0x87.
std::uint32_t read_control(bool bt878, std::uint8_t mode)
{
    if (bt878) {
        return mode == 0 ? 0x83 : 0xC3;
    }
    return mode == 0 ? 0xF3 : 0x23;
}

std::uint32_t write_control(bool bt878, std::uint8_t mode)
{
    if (bt878) {
        return mode == 0 ? 0x87 : 0xC7;
    }
    return mode == 0 ? 0xF7 : 0x27;
}

// Polls the interrupt status until the transfer is done; nothing when an access fails.
std::optional<std::uint32_t> wait_done(Registers& regs)
{
    // Busy-polls without sleeping. The status is read before the deadline check, so at least one
    // read always happens.
    const auto deadline = std::chrono::steady_clock::now() + transfer_limit;
    for (;;) {
        const std::uint32_t status = regs.read(reg::interrupt_status, Width::dword);
        // An access that fails ends the wait at once, with its code left for the caller.
        if (last_error() != no_error) {
            return std::nullopt;
        }
        if ((status & i2c_done) != 0) {
            return status;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
    }
}

// The code of a transfer that did not complete: the failed access's, else no acknowledge.
std::int32_t incomplete(std::uint16_t code)
{
    // A wait that ends without an access error means the chip never reported done, which is
    // reported as no acknowledge.
    return code != no_error ? static_cast<std::int32_t>(code) : static_cast<std::int32_t>(i2c_no_ack);
}

struct Bus {
    std::int32_t device;
    bool bt878;
    std::uint8_t mode;
};

// Without an explicit mode, the device's stored I2C mode is used.
std::optional<Bus> bus_of(std::int32_t device, std::optional<std::uint8_t> mode = std::nullopt)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return std::nullopt;
    }
    return Bus{device, Internal::is_bt878(*record), mode.value_or(i2c_mode(device))};
}

// Two phases: the address phase must be acknowledged before the read phase starts. The done bit is
// cleared between them so the second wait sees only its own completion, and the byte arrives in
// bits 15..8. The command packs address bits 31..24, sub-address 23..16 and control 7..0; the
// address's lowest bit is forced clear.
std::int32_t i2c_read(const Bus& bus, int address, int sub_address, std::uint8_t* value)
{
    Registers regs(bus.device);
    const std::uint32_t command = static_cast<std::uint32_t>(address & 0xFE) << 24 |
                                  static_cast<std::uint32_t>(sub_address) << 16 | read_control(bus.bt878, bus.mode);
    regs.write(reg::i2c, command, Width::dword);
    auto status = wait_done(regs);
    if (!status || (*status & i2c_acknowledge) == 0) {
        const std::uint16_t code = last_error();
        // Clear the done bit so the next transfer does not see this one's.
        regs.write(reg::interrupt_status, i2c_done, Width::dword);
        return set_error(static_cast<std::uint16_t>(incomplete(code)));
    }
    regs.write(reg::interrupt_status, i2c_done, Width::dword);
    regs.write(reg::i2c, command | i2c_read_phase, Width::dword);
    status = wait_done(regs);
    if (!status || (*status & i2c_acknowledge) == 0) {
        const std::uint16_t code = last_error();
        regs.write(reg::interrupt_status, i2c_done, Width::dword);
        return set_error(static_cast<std::uint16_t>(incomplete(code)));
    }
    const std::uint32_t data = regs.read(reg::i2c, Width::dword);
    regs.write(reg::interrupt_status, i2c_done, Width::dword);
    // Checks every access of both phases, not only the last.
    if (regs.failures() != 0) {
        return set_error(bad_handle);
    }
    *value = static_cast<std::uint8_t>(data >> 8);
    return set_error(no_error);
}

std::int32_t i2c_write(const Bus& bus, int address, int sub_address, int value)
{
    Registers regs(bus.device);
    // The write-protect bit is made an output and cleared, along with the top GPIO data byte, for
    // the duration of the transfer.
    regs.modify(reg::gpio_output_enable, 0, eeprom_write_protect, Width::dword);
    regs.modify(reg::gpio_data, 0xFF000000U | eeprom_write_protect, 0, Width::dword);
    const std::uint32_t command =
        static_cast<std::uint32_t>(address & 0xFE) << 24 | static_cast<std::uint32_t>(sub_address) << 16 |
        static_cast<std::uint32_t>(value) << 8 | write_control(bus.bt878, bus.mode);
    regs.write(reg::i2c, command, Width::dword);
    const auto status = wait_done(regs);
    // The code is taken before the clean-up writes below, so their outcome cannot replace the
    // wait's.
    const std::uint16_t code = last_error();
    // Write protection is set again whether or not the transfer completed.
    regs.modify(reg::gpio_data, 0, eeprom_write_protect, Width::dword);
    regs.write(reg::interrupt_status, i2c_done, Width::dword);
    if (!status) {
        return set_error(static_cast<std::uint16_t>(incomplete(code)));
    }
    if (regs.failures() != 0) {
        return set_error(bad_handle);
    }
    // The transfer completed, so only the acknowledge bit decides between success and i2c_no_ack.
    return set_error((*status & i2c_acknowledge) != 0 ? no_error : i2c_no_ack);
}

bool is_byte(std::int32_t value)
{
    // Only the low 16 bits count, taken as signed; e.g. 0x10080 passes as 0x80, while 0xFFFF is -1
    // and fails.
    const int v = low16_signed(value);
    return v >= 0 && v <= 0xFF;
}

// Addresses the general I2C functions must leave alone: the EEPROM's and every odd one.
bool refused_address(std::int32_t address)
{
    // E.g. 0x42 is allowed, while 0x43 (odd), 0xA0 and 0xA2 are refused.
    const int a = low16_signed(address);
    return !is_byte(address) || a == eeprom_address || a == order_code_address || (a & 1) != 0;
}

// The 32-bit order code of a Bt878 board; nothing when the EEPROM could not be read.
std::optional<std::uint32_t> read_order_code(std::int32_t device)
{
    // Reads in the fast bus mode whatever mode the device is set to.
    const auto bus = bus_of(device, fast_bus);
    if (!bus) {
        return std::nullopt;
    }
    std::uint32_t code = 0;
    // Sub-addresses 0xF8..0xFB, the first byte most significant; e.g. 00 00 01 2C gives 0x12C.
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = 0;
        if (i2c_read(*bus, order_code_address, order_code_first_byte + i, &byte) != no_error) {
            return std::nullopt;
        }
        code = code << 8 | byte;
    }
    return code;
}

// Tests bit 1 of the signal status every microsecond for up to 100 ms. An error from the status
// read stops the search as not found.
bool wait_for_signal(std::int32_t device)
{
    const auto deadline = std::chrono::steady_clock::now() + signal_search_time;
    do {
        if ((Get_Signal_Status(device) & 2) != 0) {
            return true;
        }
        if (last_error() != no_error) {
            return false;
        }
        driver::wait_us(1);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void select_s_video_input(std::int32_t device, bool bt878)
{
    if (bt878) {
        // Clears the mux field, the same field value Set_ChannelEx writes for its channel 10.
        Registers(device).modify(reg::input_format, 0x60, 0);
    } else {
        Set_Channel(device, 9);
    }
}

}  // namespace

extern "C" {

std::int32_t I2C_Set_BR_Mode(std::int32_t device, std::int32_t mode)
{
    // The mode is cut to 8 bits first; e.g. 256 is passed as 0.
    if (!set_i2c_mode(device, static_cast<std::uint8_t>(mode))) {
        return set_error(bad_argument);
    }
    return set_error(no_error);
}

std::int32_t I2C_ReadByte(std::int32_t device, std::int32_t address, std::int32_t sub_address, std::uint8_t* value)
{
    // The address is checked first, so a refused address with a null value pointer reports
    // i2c_refused.
    if (refused_address(address)) {
        return set_error(i2c_refused);
    }
    if (!is_byte(sub_address) || value == nullptr) {
        return set_error(bad_argument);
    }
    const auto bus = bus_of(device);
    return bus ? i2c_read(*bus, low16(address), low16(sub_address), value) : last_error();
}

std::int32_t I2C_WriteByte(std::int32_t device, std::int32_t address, std::int32_t sub_address, std::int32_t value)
{
    if (refused_address(address)) {
        return set_error(i2c_refused);
    }
    if (!is_byte(sub_address) || !is_byte(value)) {
        return set_error(bad_argument);
    }
    const auto bus = bus_of(device);
    return bus ? i2c_write(*bus, low16(address), low16(sub_address), low16(value)) : last_error();
}

std::int32_t I2C_ReadEEProm(std::int32_t device, std::int32_t address, std::uint8_t* value)
{
    // Any byte address can be read, the protected area above 251 included.
    if (!is_byte(address)) {
        return set_error(i2c_refused);
    }
    if (value == nullptr) {
        return set_error(bad_argument);
    }
    const auto bus = bus_of(device);
    return bus ? i2c_read(*bus, eeprom_address, low16(address), value) : last_error();
}

std::int32_t I2C_WriteEEProm(std::int32_t device, std::int32_t address, std::int32_t value)
{
    if (!is_byte(address) || low16(address) > last_eeprom_byte) {
        return set_error(i2c_refused);
    }
    if (!is_byte(value)) {
        return set_error(bad_argument);
    }
    const auto bus = bus_of(device);
    return bus ? i2c_write(*bus, eeprom_address, low16(address), low16(value)) : last_error();
}

std::int32_t I2C_WriteEEPromSV(std::int32_t device, std::int32_t address, std::int32_t value)
{
    if (!is_byte(address) || low16(address) <= last_eeprom_byte) {
        return set_error(i2c_refused);
    }
    if (!is_byte(value)) {
        return set_error(bad_argument);
    }
    const auto bus = bus_of(device);
    return bus ? i2c_write(*bus, eeprom_address, low16(address), low16(value)) : last_error();
}

std::int32_t Read_GrabberInfo(std::int32_t device, std::int32_t kind)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return -1;
    }
    const bool bt878 = Internal::is_bt878(*record);
    const int k = low16_signed(kind);
    // A Bt848 board asked for its order code yields 0 with no error, which Set_ChannelEx treats as
    // having no order code.
    if (k == 1 && !bt878) {
        set_error(no_error);
        return 0;
    }
    // Kinds other than 1 and 2, or kind 2 on a Bt848, give -1 with needs_bt878.
    if ((k != 1 && k != 2) || !bt878) {
        set_error(needs_bt878);
        return -1;
    }
    const auto code = read_order_code(device);
    if (!code) {
        return -1;
    }
    if (k == 1) {
        // Kind 1 returns the whole 32-bit code; kind 2 looks up only its low 16 bits.
        return static_cast<std::int32_t>(*code);
    }
    const OrderCodeEntry* entry = find_order_code(static_cast<std::uint16_t>(*code));
    if (entry == nullptr) {
        set_error(unknown_order_code);
        return -1;
    }
    return entry->inputs;
}

std::int32_t Read_OrderCode(std::int32_t device, char* text, std::int32_t size)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return last_error();
    }
    if (!Internal::is_bt878(*record)) {
        return set_error(needs_bt878);
    }
    const auto code = read_order_code(device);
    if (!code) {
        return last_error();
    }
    const OrderCodeEntry* entry = find_order_code(static_cast<std::uint16_t>(*code));
    const char* name = entry != nullptr ? entry->text : unknown_board().text;
    const std::size_t length = std::strlen(name);
    // The buffer must hold the terminator as well; e.g. a 10-character name needs a size of at
    // least 11. The too-small case returns bad_argument directly.
    if (text == nullptr || size <= 0 || static_cast<std::size_t>(size) <= length) {
        set_error(bad_argument);
        return bad_argument;
    }
    std::memcpy(text, name, length + 1);
    // An unknown code still copies the fallback text and returns 0; only the stored error shows it
    // was unknown.
    set_error(entry != nullptr ? no_error : unknown_order_code);
    return 0;
}

std::int32_t Set_ChannelEx(std::int32_t device, std::int32_t channel)
{
    if (board(device) == nullptr) {
        return last_error();
    }
    const std::int32_t inputs = Read_GrabberInfo(device, 2);
    const std::int32_t code = Read_GrabberInfo(device, 1);
    const auto low_code = static_cast<std::uint16_t>(code);
    // A code with zero low bits allows channels up to 9. Otherwise the board's input count is the
    // limit, plus one for codes 1..6; e.g. code 3 with 4 inputs allows up to 5.
    const int highest = low_code == 0 ? 9 : inputs + ((code >= 1 && code <= 6) ? 1 : 0);
    int c = low16_signed(channel);
    if (c <= 0 || c > highest) {
        return set_error(bad_argument);
    }
    // Boards with other codes and at most four inputs have channels 2, 3 and 4 renumbered to 5, 9
    // and 10.
    const bool keeps_numbers = code == 0 || code == 1 || code == 4 || code == 6;
    if (!keeps_numbers && inputs <= 4) {
        if (c == 2) {
            c = 5;
        } else if (c == 3) {
            c = 9;
        } else if (c == 4) {
            c = 10;
        }
    }
    // Mux 2 for channels 1..4, 1 for 9, 0 for 10 and 3 for 5..8. The GPIO low bits get (c - 1) %
    // 4; e.g. channel 10 gives GPIO 1 with mux 0, and channel 5 gives GPIO 0 with mux 3.
    std::uint32_t mux = 3;
    if (c <= 4) {
        mux = 2;
    } else if (c == 9) {
        mux = 1;
    } else if (c == 10) {
        mux = 0;
    }
    Registers regs(device);
    regs.modify(reg::gpio_data, 0x03, static_cast<std::uint32_t>(c - 1) % 4, Width::word);
    regs.modify(reg::input_format, 0x60, mux << 5);
    return last_error();
}

std::int32_t Set_S_VideoEx(std::int32_t device, std::int32_t mode)
{
    const PCI_DEVICE* record = board(device);
    if (record == nullptr) {
        return last_error();
    }
    const bool bt878 = Internal::is_bt878(*record);
    Registers regs(device);
    // Each mode first clears bit 1 of the ADC register and sets bits 7..6 of both fields' control
    // registers, unknown modes included.
    regs.modify(reg::adc, 0x02, 0);
    regs.modify_both_fields(reg::even_control, 0, 0xC0);
    switch (low16_signed(mode)) {
    // Automatic search: 16 when the S-video input has a signal, and 17 when a Bt878 finds one on
    // channel 9 instead. 18 when neither does, which on a Bt848 means the S-video input had none.
    // These results are not stored as error codes.
    case 5:
        select_s_video_input(device, bt878);
        if (wait_for_signal(device)) {
            return 16;
        }
        if (!bt878) {
            return 18;
        }
        Set_Channel(device, 9);
        return wait_for_signal(device) ? 17 : 18;
    case 16:
        select_s_video_input(device, bt878);
        return 0;
    case 17:
        if (!bt878) {
            return set_error(needs_bt878);
        }
        Set_Channel(device, 9);
        return 0;
    default:
        return 0;
    }
}

}  // extern "C"
