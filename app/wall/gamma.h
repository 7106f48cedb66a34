#pragma once
// The gamma arithmetic: the two gamma tables and the three colour brightness bytes, computed
// from the wall parameters (entries 2..9 of `values`) and the wall's gain and gamma lift. Pure
// functions; sending them is WallLevels' work (levels.h).
#include "wall/cwall.h"
#include "wall/gamma_tables.h"
#include "wall/wall_values.h"

#include <array>
#include <cstdint>

namespace tarvo {

// Real to integer as every conversion here: halves to the even neighbour.
std::int64_t round_half_even(double v);

// One colour's curve: y = (x^g + a) / (1 + a), replaced below the breakpoint t by the line
// y = s·x through the origin that touches it.
struct GammaCurve {
    double g = 1.0;  // gamma
    double a = 0.0;  // offset
    double t = 1.0;  // breakpoint
    double s = 0.0;  // slope below it

    GammaCurve(int gamma_tenths, int offset_thousandths);
    double y(double x) const;
};

// The parameters the tables are computed from, as integers the way `values` holds them.
struct GammaInputs {
    std::array<int, 3> gamma_tenths{22, 22, 22};  // entries 6, 7, 8
    int offset_thousandths = 10;                 // entry 9
    std::array<int, 3> level_percent{100, 100, 100};  // entries 2, 3, 4
    int master_percent = 150;                    // entry 5
    double bias_percent = 0;                     // the wall's gamma_bias

    static GammaInputs from(const ValueTable& values, const Cwall& wall);
};

// Both tables in full: the 11-bit one (levels and master brightness included) and the 16-bit
// one the modules get (curve, offset and lift only).
void compute_gamma_tables(const GammaInputs& in, GammaTables& tables);
void compute_gamma_tables(const ValueTable& values, const Cwall& wall, GammaTables& tables);

// The three wall-wide colour brightness bytes of register 22: 255·L·M/15000 rounded, times
// the gain rounded, at most 255. With `pixel_adjust` all three are 255.
std::array<std::int16_t, 3> colour_bytes(const ValueTable& values, double gain_factor, bool pixel_adjust);

}  // namespace tarvo
