// One simulated Bt848/Bt878 grabber board: configuration space, the local register file with
// its reset values, the device status, the I2C master with its EEPROM, and the capture state.
// No I/O here: the server feeds it requests and field ticks.
#pragma once

#include "driver_protocol.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tarvo::sim {

struct BoardIdentity {
    std::uint16_t device_id = 0x036E;  // 0x0350 for a Bt848
    std::uint16_t bus = 0;
    std::uint16_t slot = 0;
    std::uint32_t capture_program_address = 0;
};

class GrabberBoard {
public:
    static constexpr std::uint16_t vendor_id = vicap::vendor_id;
    static constexpr std::uint16_t bt848_id = vicap::bt848_id;
    static constexpr std::uint16_t bt878_id = vicap::bt878_id;
    static constexpr std::uint16_t config_dwords = 16;
    static constexpr std::uint32_t config_absent = 0x00870000;

    GrabberBoard(const BoardIdentity& identity, std::uint32_t order_code);

    const BoardIdentity& identity() const { return identity_; }
    bool answers(std::uint16_t device_id, std::uint16_t vendor, std::uint16_t bus, std::uint16_t slot) const;

    // Configuration space, addressed in dwords. A write replaces the low 16 bits.
    std::uint32_t read_config(std::uint16_t index) const;
    void write_config(std::uint16_t index, std::uint16_t value);

    // Local registers; nothing for an offset outside the register window.
    std::optional<std::uint32_t> read_register(std::uint16_t offset) const;
    bool write_register(std::uint16_t offset, std::uint32_t value);

    // The capture program for a geometry (the record is kept as it came).
    void build_capture_program();
    std::optional<std::uint32_t> capture_program() const;
    // Capture runs when the program is built and started, both fields and the DMA are
    // enabled, bus mastering is on, and a camera is on the selected input.
    bool capturing() const;
    void stop_capture();

    // The camera sits on input channel 1 (multiplexer 2, GPIO select 0).
    bool camera_on_selected_input() const;

    // Will the next field complete a picture? The picture is painted before the field
    // passes, so that a client that sees Data_Present change copies a whole picture.
    bool next_field_completes_picture() const { return capturing() && (fields_ + 1) % 2 == 0; }
    // One field has passed; true when it completed a picture (every second field).
    bool field_passed();

    std::uint8_t eeprom_byte(std::uint8_t address) const { return eeprom_[address]; }

private:
    void run_i2c_transfer(std::uint32_t command);
    bool eeprom_write_protected() const;
    std::uint32_t device_status() const;

    BoardIdentity identity_;
    std::array<std::uint32_t, config_dwords> config_{};
    std::array<std::uint32_t, 0x100> registers_{};  // offsets 0x000 .. 0x3FC
    std::array<std::uint8_t, 256> eeprom_{};
    std::uint8_t eeprom_pointer_ = 0;
    std::uint32_t sticky_status_ = 0;  // PLL out of lock, written 0 to clear
    bool program_built_ = false;
    std::uint64_t fields_ = 0;
};

}  // namespace tarvo::sim
