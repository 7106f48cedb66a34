#pragma once
// The adjustable values the wall data carry: the parameter table, the module levels, the
// fan level, and the temperature and dimmer parameters, each set up with its range,
// digits, sensitivity and display.
#include "wall/cmouseval.h"

#include <array>

namespace tarvo {

inline constexpr int kValueCount = 100;
inline constexpr int kTempParaCount = 23;
inline constexpr int kDimmerParaCount = 13;

// Indexes of `values` the program itself uses.
namespace value_index {
inline constexpr int picture_h = 0;
inline constexpr int picture_v = 1;
inline constexpr int level_red = 2;
inline constexpr int master_brightness = 5;
inline constexpr int gamma_red = 6;
inline constexpr int gamma_offset = 9;
inline constexpr int columns = 10;
inline constexpr int rows = 11;
inline constexpr int genlock = 16;
inline constexpr int genlock_options = 17;
inline constexpr int fan_mode = 18;
inline constexpr int origin_x = 19;
inline constexpr int origin_y = 20;
}  // namespace value_index

using ValueTable = std::array<Cmouseval, kValueCount>;
using LevelValues = std::array<Cmouseval, 3>;
using TempParameters = std::array<Cmouseval, kTempParaCount>;
using DimmerParameters = std::array<Cmouseval, kDimmerParaCount>;

void setup_values(ValueTable& values);
void setup_level_values(LevelValues& levels);
void setup_fan_level(Cmouseval& fan);
void setup_temp_para(TempParameters& temp_para);
void setup_dimmer_para(DimmerParameters& dimmer_para);

}  // namespace tarvo
