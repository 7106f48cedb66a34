// The grabber maker's order codes (from the board's EEPROM) with their texts and input counts.
#pragma once

#include <cstdint>

namespace vicap {

struct OrderCodeEntry {
    std::int32_t code;  // -1 ends the table
    const char* text;
    std::int16_t inputs;
};

// The entry of a 16-bit order code; null when the table does not know it.
const OrderCodeEntry* find_order_code(std::uint16_t code);
// The end entry, whose text names an unknown board.
const OrderCodeEntry& unknown_board();

}  // namespace vicap
