/*
 * Holds one flat level buffer of 12 × 12 modules × 14,400 levels, all starting at 128, plus one
 * stamp per module, both indexed in row-major grid order.
 */
#include "pixeladjust/pixel_tables.h"

namespace tarvo {
namespace {

std::size_t module_base(int mx, int my)
{
    // Example: module (1, 2) starts at (2 × 12 + 1) × 14,400 = 360,000.
    return static_cast<std::size_t>(my * kPixelGrid + mx) * kModuleLevels;
}

}  // namespace

bool in_pixel_grid(int mx, int my)
{
    return mx >= 0 && mx < kPixelGrid && my >= 0 && my < kPixelGrid;
}

PixelTables::PixelTables() : levels_(static_cast<std::size_t>(kPixelGrid * kPixelGrid) * kModuleLevels, kNeutralLevel) {}

std::uint8_t& PixelTables::pixel_level(int c, int i, int j, int h, int q, int mx, int my)
{
    return levels_[module_base(mx, my) + pixel_file_offset(c, i, j, h, q) - kPixelFileHeader];
}

std::uint8_t PixelTables::pixel_level(int c, int i, int j, int h, int q, int mx, int my) const
{
    return levels_[module_base(mx, my) + pixel_file_offset(c, i, j, h, q) - kPixelFileHeader];
}

PixelStamp& PixelTables::pixel_stamp(int mx, int my)
{
    return stamps_[static_cast<std::size_t>(my * kPixelGrid + mx)];
}

const PixelStamp& PixelTables::pixel_stamp(int mx, int my) const
{
    return stamps_[static_cast<std::size_t>(my * kPixelGrid + mx)];
}

LedLine PixelTables::line(int c, int h, int q, int j, int mx, int my) const
{
    LedLine out{};
    for (int i = 0; i < kBoardLeds; ++i) {
        out[static_cast<std::size_t>(i)] = pixel_level(c, i, j, h, q, mx, my);
    }
    return out;
}

void PixelTables::set_line(int c, int h, int q, int j, int mx, int my, const LedLine& levels)
{
    for (int i = 0; i < kBoardLeds; ++i) {
        pixel_level(c, i, j, h, q, mx, my) = levels[static_cast<std::size_t>(i)];
    }
}

}  // namespace tarvo
