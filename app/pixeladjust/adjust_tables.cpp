/*
 * Allocates each table once at full size: measured light zeroed, the wall map as not measured, the
 * focus map and nominals as 0, and board levels neutral.
 */
#include "pixeladjust/adjust_tables.h"

#include <algorithm>

namespace tarvo {

AdjustTables::AdjustTables()
    : measured_(static_cast<std::size_t>(kPixelGrid * kPixelGrid * kColours) * kModuleLeds),
      wall_map_(static_cast<std::size_t>(kWallMapWidth) * kWallMapHeight, kNotMeasured),
      focus_map_(static_cast<std::size_t>(kWallMapWidth) * kWallMapHeight, 0.0F),
      board_nominal_(static_cast<std::size_t>(kPixelGrid * kPixelGrid) * 8, 0.0F),
      board_level_(static_cast<std::size_t>(kPixelGrid * kPixelGrid) * 8, kNeutralBoardLevel)
{
}

// Only the wall map is reset; the focus map keeps its values.
void AdjustTables::clear_wall_map() { std::fill(wall_map_.begin(), wall_map_.end(), kNotMeasured); }

}  // namespace tarvo
