#pragma once
// The dot patterns of the measurement and the test grid: single LEDs of one colour every N
// columns and rows from an offset, on each module that is being measured, and nothing else
// lit on the wall.
#include "pixeladjust/adjust_tables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo {

class Link;

struct PatternRequest {
    int address = 0;       // my × 16 + mx; 255 for all modules
    int colour_code = 0;   // colour, plus 4 for newer firmware
    int start_x = 0;       // gx
    int start_y = 0;       // gy
    int dot = 1;           // dot size
    int spacing = 5;       // N
    int level = 128;
};

inline constexpr int kAllModulesAddress = 255;

// The test display block that paints the dots of `r` over a whole module: colour code, x, y,
// width, height, 0, 0, step x, step y, level.
std::array<std::int16_t, 10> dot_block(const PatternRequest& r);
// The block that darkens a whole module in every colour.
std::array<std::int16_t, 10> dark_block();

// Darkens the wall once, then lights each request's dots on its module. The closing request
// for all modules ends the list (it lights nothing).
void show_dot_patterns(Link& link, const std::vector<PatternRequest>& requests);
// Darkens every module.
void darken_wall(Link& link);

}  // namespace tarvo
