#pragma once
// The wall: its size and origin on the module grid, its wall-wide levels, statistics over
// all modules, and the round of temperature reads.
#include "wall/module_grid.h"

#include <cstdint>

namespace tarvo {

// The temperature reads of one module; the round itself only decides whom to ask.
class TemperatureReader {
public:
    virtual ~TemperatureReader() = default;
    virtual void read_board_temperature(std::int16_t x, std::int16_t y, Cmodule& module) = 0;
    virtual void read_led_temperatures(std::int16_t x, std::int16_t y, Cmodule& module) = 0;
};

class Cwall {
public:
    // Firmware version codes (version * 100 + revision) over the present modules.
    std::int16_t version_revision_0 = 0;
    std::int16_t version_revision_1 = 0;
    std::int16_t temperature_0 = kTempNotRead;
    std::int16_t temperature_1 = kTempNotRead;
    std::int16_t temperature_avg = kTempNotRead;
    std::int16_t temperature_led0 = kTempNotRead;
    std::int16_t temperature_led1 = kTempNotRead;
    double temperature_led_avg = kTempNotRead;
    std::int16_t Xn = 40;
    std::int16_t Yn = 30;
    std::int16_t x0 = 0;
    std::int16_t y0 = 0;
    double gain_factor = 1.0;
    std::int16_t gamma_bias = 0;  // percent
    std::int32_t read_counter = 0;
    std::int32_t module_counter = 0;
    std::int32_t module_counter_end = 0;
    std::int16_t read_finish = 0;
    std::int16_t enable_mul = 0;

    // Recomputes the statistics from the modules of columns 0..39 and rows 0..29.
    void calculate(ModuleGrid& modules);
    // One step of the temperature round over the 12 x 12 corner; true when the step
    // finished a round that visited at least one module. `reader` may be null.
    bool read_inc(ModuleGrid& modules, TemperatureReader* reader);
    static bool check_temp(std::int16_t t);
    // Last column and row of the wall, never past the 40 x 30 that can be shown.
    std::int16_t x1() const;
    std::int16_t y1() const;

private:
    // Moves the round on by at least one position; true when the round wrapped.
    bool poll_move_on(ModuleGrid& modules);
    bool poll_round_complete();

    std::int16_t poll_x_ = 0;
    std::int16_t poll_y_ = 0;
    std::int16_t poll_phase_ = 0;
};

}  // namespace tarvo
