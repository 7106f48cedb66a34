/*
 * Builds the ten-value test-display blocks for dot patterns and sends them over the Link. One
 * broadcast block darkens the whole wall, then each requested module gets its own dot block.
 */
#include "pixeladjust/dot_patterns.h"

#include "link/link.h"

namespace tarvo {
namespace {

constexpr int kAllColours = 3;
constexpr int kBroadcastX = 255;
constexpr int kBroadcastY = 0;

std::int16_t s16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

std::array<std::int16_t, 10> dot_block(const PatternRequest& r)
{
    // The block runs from the start offset to the module's edge, so its width and height shrink as
    // the offset grows; only the low byte of level is sent.
    return {s16(r.colour_code), s16(r.start_x), s16(r.start_y), s16(kModuleLedColumns - r.start_x),
            s16(kModuleLedRows - r.start_y), 0, 0, s16(r.spacing), s16(r.spacing), s16(r.level & 0xFF)};
}

std::array<std::int16_t, 10> dark_block()
{
    return {kAllColours, 0, 0, kModuleLedColumns, kModuleLedRows, 0, 0, 1, 1, 0};
}

void darken_wall(Link& link) { link.send_block(kBroadcastX, kBroadcastY, dark_block()); }

void show_dot_patterns(Link& link, const std::vector<PatternRequest>& requests)
{
    darken_wall(link);
    for (const PatternRequest& r : requests) {
        if (r.address == kAllModulesAddress) {
            break;
        }
        // The address splits into column address%16 and row address/16, so 37 goes to (5, 2).
        link.send_block(r.address % 16, r.address / 16, dot_block(r));
    }
}

}  // namespace tarvo
