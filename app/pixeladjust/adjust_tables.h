#pragma once
// What the calibration measures and computes besides the LED levels themselves: the measured
// light of every LED with the number of camera pixels behind it, the wall maps of measured light
// and of its local mean, and the per-board nominal light and board level.
#include "pixeladjust/pixel_tables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvo {

inline constexpr int kModuleLedColumns = 80;
inline constexpr int kModuleLedRows = 60;
inline constexpr int kModuleLeds = kModuleLedColumns * kModuleLedRows;
// Wall maps: one module's width of border around the 12 × 12 grid.
inline constexpr int kWallMapWidth = 1120;
inline constexpr int kWallMapHeight = 840;
inline constexpr float kNotMeasured = -1.0F;

// Where LED (x, y) of a module sits on its boards.
struct BoardLed {
    int h, q, i, j;
};
constexpr BoardLed board_led(int x, int y) { return {x / kBoardLeds, y / kBoardLines, x % kBoardLeds, y % kBoardLines}; }
constexpr int led_x(int h, int i) { return h * kBoardLeds + i; }
constexpr int led_y(int q, int j) { return q * kBoardLines + j; }
// Wall-map coordinates of LED (x, y) of module (mx, my).
constexpr int wall_x(int mx, int x) { return (mx + 1) * kModuleLedColumns + x; }
constexpr int wall_y(int my, int y) { return (my + 1) * kModuleLedRows + y; }

// A module's position on the grid.
struct GridModule {
    int x = 0;
    int y = 0;
    bool operator==(const GridModule&) const = default;
};

struct MeasuredLed {
    float brightness = 0.0F;
    std::int16_t hits = 0;
};

// The board level a module starts from when nothing else is known.
inline constexpr std::int16_t kNeutralBoardLevel = 1000;

class AdjustTables {
public:
    AdjustTables();

    MeasuredLed& measured(int c, int x, int y, int mx, int my) { return measured_[index(c, x, y, mx, my)]; }
    const MeasuredLed& measured(int c, int x, int y, int mx, int my) const { return measured_[index(c, x, y, mx, my)]; }

    float& wall_map(int X, int Y) { return wall_map_[static_cast<std::size_t>(Y) * kWallMapWidth + static_cast<std::size_t>(X)]; }
    float wall_map(int X, int Y) const { return wall_map_[static_cast<std::size_t>(Y) * kWallMapWidth + static_cast<std::size_t>(X)]; }
    float& focus_map(int X, int Y) { return focus_map_[static_cast<std::size_t>(Y) * kWallMapWidth + static_cast<std::size_t>(X)]; }
    float focus_map(int X, int Y) const { return focus_map_[static_cast<std::size_t>(Y) * kWallMapWidth + static_cast<std::size_t>(X)]; }
    // Every entry of the wall map to "not measured".
    void clear_wall_map();

    float& board_nominal(int h, int q, int mx, int my) { return board_nominal_[board_index(h, q, mx, my)]; }
    std::int16_t& board_level(int h, int q, int mx, int my) { return board_level_[board_index(h, q, mx, my)]; }

private:
    static std::size_t index(int c, int x, int y, int mx, int my)
    {
        return ((static_cast<std::size_t>(my * kPixelGrid + mx) * kColours + static_cast<std::size_t>(c)) * kModuleLeds) +
               static_cast<std::size_t>(y * kModuleLedColumns + x);
    }
    static std::size_t board_index(int h, int q, int mx, int my)
    {
        return static_cast<std::size_t>(my * kPixelGrid + mx) * 8 + static_cast<std::size_t>(q * kBoardColumns + h);
    }

    std::vector<MeasuredLed> measured_;
    std::vector<float> wall_map_;
    std::vector<float> focus_map_;
    std::vector<float> board_nominal_;
    std::vector<std::int16_t> board_level_;
};

}  // namespace tarvo
