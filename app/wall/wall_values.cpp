/*
 * Gives every adjustable value its range, digit count, step count and titles. apply sets the range
 * and then passes the current value through the setter again under that range. The parameter table
 * first gets one default for every entry, and then a table of indices replaces it for the entries
 * it lists.
 */
#include "wall/wall_values.h"

#include <cstddef>

namespace tarvo {
namespace {

struct Setup {
    int index;
    std::int32_t min;
    std::int32_t max;
    std::int16_t digits;
    std::int32_t steps;
};

void apply(Cmouseval& v, std::int32_t lo, std::int32_t hi, std::int16_t digits, std::int32_t steps) {
    v.set_range(lo, hi);
    v.digits = digits;
    v.steps = steps;
    // Writing the value back through set_value makes the stored value follow the setter's rules
    // for the new range.
    v.set_value(v.value());
}

Cmouseval& at(ValueTable& values, int i) { return values[static_cast<std::size_t>(i)]; }

}  // namespace

void setup_values(ValueTable& values) {
    // Entries that kTable does not list keep this default of 1 to 999 with 4 digits and 10 steps.
    for (auto& v : values) apply(v, 1, 999, 4, 10);

    // Each row names its own index, so the order of the rows does not matter.
    static constexpr Setup kTable[] = {
        {0, 1, 1158, 4, 10}, {1, 1, 777, 4, 10},                       // picture position
        {2, 0, 150, 3, 5},   {3, 0, 150, 3, 5},   {4, 0, 150, 3, 5},   // colour levels
        {5, 0, 200, 3, 5},                                             // master brightness
        {6, 10, 40, 2, 50},  {7, 10, 40, 2, 50},  {8, 10, 40, 2, 50},  // gamma x 10
        {9, 0, 500, 3, 20},                                            // gamma offset x 1000
        {10, 4, 40, 2, 5},   {11, 4, 30, 2, 5},                        // wall size
        {12, 0, 255, 3, 5},  {13, 0, 255, 3, 5},  {14, 0, 255, 3, 5},  {15, 0, 255, 3, 5},
        {16, 1, 511, 3, 20},                                           // genlock oscillator
        {17, 0, 3, 1, 100},                                            // genlock option bits
        {18, 0, 2, 1, 100},                                            // fan mode 0, 1, 2
        {19, 0, 39, 2, 5},   {20, 0, 29, 2, 5},                        // wall origin
    };
    for (const Setup& s : kTable) apply(at(values, s.index), s.min, s.max, s.digits, s.steps);

    at(values, 0).title = "H:";
    at(values, 0).disp_offset = -159;
    at(values, 1).title = "V:";
    at(values, 1).disp_offset = -34;
    const char* colour_titles[] = {"R: ", "G: ", "B: "};
    const Rgb colour_bars[] = {{255, 64, 64}, {16, 255, 16}, {64, 64, 255}};
    for (int c = 0; c < 3; ++c) {
        // The colour rows are reached as level_red + c and gamma_red + c, so each group's three
        // entries are taken as consecutive indices.
        Cmouseval& v = at(values, value_index::level_red + c);
        v.title = colour_titles[c];
        v.title2 = "%";
        v.slide_color = colour_bars[c];
        at(values, value_index::gamma_red + c).disp_mode = ".0";
    }
    at(values, 5).title = "Y: ";
    at(values, 5).title2 = "%";
    at(values, 5).slide_color = {255, 255, 255};
    at(values, 9).title = "0.";
    at(values, 16).title = "Y0: ";
}

void setup_level_values(LevelValues& levels) {
    const char* titles[] = {"R: ", "G: ", "B: "};
    for (std::size_t c = 0; c < levels.size(); ++c) {
        Cmouseval& v = levels[c];
        // Each of the three module levels has a range of 500 to 1500, a step count of 1, and a
        // display scaled by disp_factor.
        apply(v, 500, 1500, 4, 1);
        v.disp_mode = ".0";
        v.disp_factor = 1000.0 / 1024.0;  // 1024 shows as 100.0
        v.title = titles[c];
    }
}

void setup_fan_level(Cmouseval& fan) {
    apply(fan, 0, 11, 2, 5);
    fan.title = "Ventilators: ";
}

void setup_temp_para(TempParameters& temp_para) {
    struct Row {
        const char* unit;
        std::int32_t min;
        std::int32_t max;
        std::int16_t digits;
    };
    static constexpr Row kRows[kTempParaCount] = {
        {" grd", 20, 99, 2},  {" %/grd", 0, 100, 3}, {" grd", 20, 99, 2},  {" %/grd", 0, 100, 3},
        {" %", 0, 100, 3},    {" sec", 0, 600, 3},   {" grd", 0, 99, 2},   {" %/grd", 0, 100, 3},
        {" grd", 0, 99, 2},   {" %/grd", 0, 100, 3}, {" grd", 0, 99, 2},   {" %/grd", 0, 50, 2},
        {" %", 0, 90, 2},     {" %", 0, 90, 2},      {" grd", 0, 99, 2},   {" %/grd", 0, 100, 3},
        {" %", 0, 100, 3},    {" grd", 0, 99, 2},    {" %/grd", 0, 100, 3}, {" %", 0, 99, 2},
        {" grd", 0, 99, 2},   {" %/grd", 0, 100, 3}, {" %", 0, 99, 2},
    };
    for (std::size_t i = 0; i < temp_para.size(); ++i) {
        // Each value is passed first through 0 to 255 and then through its own row's range, with 5
        // steps in both calls.
        apply(temp_para[i], 0, 255, 3, 5);
        apply(temp_para[i], kRows[i].min, kRows[i].max, kRows[i].digits, 5);
        temp_para[i].title2 = kRows[i].unit;
    }
}

void setup_dimmer_para(DimmerParameters& dimmer_para) {
    struct Row {
        std::int32_t min;
        std::int32_t max;
        std::int16_t digits;
    };
    static constexpr Row kRows[kDimmerParaCount] = {
        {0, 3, 1},                                // mode: 0 none, 1 RS232, 2 USB, 3 clock
        {50, 150, 3},                             // maximum brightness
        {0, 20, 2},                               // curve exponent x 10
        {1, 150, 3},    {1, 150, 3},  {1, 150, 3},    // night levels
        {2, 249, 3},    {2, 249, 3},  {2, 249, 3},    // full levels (used x 4)
        {0, 4000, 4},   {0, 4000, 4}, {0, 4000, 4},   // sensor offsets or clock times
        {0, 100, 3},                              // colour sensitivity
    };
    // Every dimmer entry takes its range and digit count from its row, with 5 steps.
    for (std::size_t i = 0; i < dimmer_para.size(); ++i)
        apply(dimmer_para[i], kRows[i].min, kRows[i].max, kRows[i].digits, 5);
    // Only entry 12 gets a unit.
    dimmer_para[12].title2 = "%";
}

}  // namespace tarvo
