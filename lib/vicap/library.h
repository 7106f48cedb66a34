// The library's own state (board table, I2C modes, last error) and the register access
// routines the C functions share.
#pragma once

#include "driver_protocol.h"
#include "vicap.h"

#include <cstdint>

namespace vicap {

enum Error : std::uint16_t {
    no_error = 0,
    bad_device = 1,
    config_absent = 2,
    init_failed = 3,
    no_board = 4,
    bad_argument = 5,
    needs_bt878 = 6,
    unknown_order_code = 7,
    i2c_no_ack = 9,
    i2c_refused = 10,
    bad_handle = 99,
};


std::uint16_t last_error();
// Sets the last error and returns it.
std::int32_t set_error(std::uint16_t code);

// Access to the private parts of the classes for the library itself.
struct Internal {
    static PCI_DEVICE* record(PCI& pci, std::uint16_t device);
    static void* handle(const PCI_DEVICE& board) { return board.device_handle_; }
    static std::uint16_t bus(const PCI_DEVICE& board) { return board.bus_number_; }
    static std::uint16_t slot(const PCI_DEVICE& board) { return board.device_number_; }
    static bool is_bt878(const PCI_DEVICE& board) { return board.device_id_ == bt878_id; }
};

PCI& boards();

// The low 16 bits of a 32-bit argument, as the interface counts them.
inline std::uint16_t low16(std::int32_t value)
{
    return static_cast<std::uint16_t>(value);
}
inline std::int16_t low16_signed(std::int32_t value)
{
    return static_cast<std::int16_t>(low16(value));
}

// The board record of a device number; null (and last error 1) when out of range.
PCI_DEVICE* board(std::int32_t device);
// Last error 6 and false on a Bt848 (or a bad device number).
bool require_bt878(std::int32_t device);

// I2C bus setting of a device number: 0 slow, anything else fast.
std::uint8_t i2c_mode(std::int32_t device);
bool set_i2c_mode(std::int32_t device, std::uint8_t mode);

// The picture buffer of a board mapped here; null when the driver gave none.
void* map_picture_buffer(std::int32_t device, int fd, std::uint32_t size);

enum class Width : std::uint8_t { byte, word, dword };

// Register access of the C functions. Every access leaves its code as the last error; an
// invalid handle or a failed request is code 99.
class Registers {
public:
    explicit Registers(std::int32_t device) : device_(low16(device)) {}

    std::uint32_t read(std::uint16_t offset, Width width = Width::byte);
    void write(std::uint16_t offset, std::uint32_t value, Width width = Width::byte);
    // Read, clear the bits of `clear`, set those of `set`, write back.
    void modify(std::uint16_t offset, std::uint32_t clear, std::uint32_t set, Width width = Width::byte);
    // The same change to the even and the odd field's copy of a register.
    void modify_both_fields(std::uint16_t even_offset, std::uint32_t clear, std::uint32_t set);
    // A driver request of the board outside the register file.
    bool io_control(std::uint32_t code, const std::uint8_t* input, std::uint32_t in_len, std::uint8_t* output,
                    std::uint32_t out_len, int* received_fd = nullptr);

    // Sum of all codes so far; non-zero when any access failed.
    int failures() const { return failures_; }
    std::uint16_t device() const { return device_; }

private:
    void note(unsigned short code);

    std::uint16_t device_;
    int failures_ = 0;
};

}  // namespace vicap
