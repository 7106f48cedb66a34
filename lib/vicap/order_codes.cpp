#include "order_codes.h"

#include <array>

namespace vicap {
namespace {

// Rows for the boards we ship with go above the end entry.
constexpr std::array<OrderCodeEntry, 1> order_codes{{
    {-1, "unknown board", 0},
}};

}  // namespace

const OrderCodeEntry* find_order_code(std::uint16_t code)
{
    for (const OrderCodeEntry& entry : order_codes) {
        if (entry.code == -1) {
            break;
        }
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

const OrderCodeEntry& unknown_board()
{
    return order_codes.back();
}

}  // namespace vicap
