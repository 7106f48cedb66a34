#pragma once
// The two gamma tables, by colour 0..2 and input level 0..255: the 11-bit one the curve is
// drawn from and the 16-bit one sent to the modules.
#include <array>
#include <cstdint>

namespace tarvo {

struct GammaTables {
    std::array<std::array<std::int16_t, 256>, 3> gamma_table{};       // 0..2047
    std::array<std::array<std::int32_t, 256>, 3> gamma_table_long{};  // 0..65535
};

}  // namespace tarvo
