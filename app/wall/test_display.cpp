/*
 * Builds ten-word test blocks that light a whole 80 x 60 module and sends them either to all
 * modules for one entry or to single modules for the hover marking. The marking remembers the last
 * marked position in marked_x/marked_y, and each move restores that module before marking the new
 * one.
 */
#include "wall/test_display.h"

#include "link/commands.h"

namespace tarvo {
namespace {

constexpr int kFirstEntry = 12;
constexpr int kLastEntry = 15;
// Newer firmware takes the colour code with this bit added.
constexpr int kNewFirmwareVersion = 68;
constexpr int kNewFirmwareColourBit = 4;

bool on_grid(int x, int y) { return x >= 0 && y >= 0 && x < ModuleGrid::kColumns && y < ModuleGrid::kRows; }

}  // namespace

std::array<std::int16_t, 10> TestDisplay::whole_module(int colour_code, int level) {
    // Only the low byte of the level is kept: 300 becomes 44.
    return {static_cast<std::int16_t>(colour_code), 0, 0, kLedColumns, kLedRows, 0, 0, 1, 1,
            static_cast<std::int16_t>(level & 0xFF)};
}

// Entry 12 gives kAllColours (3); 13, 14 and 15 give 0, 1 and 2.
int TestDisplay::colour_of_entry(int entry) { return entry == kFirstEntry ? kAllColours : entry - kFirstEntry - 1; }

int TestDisplay::entry_level(int entry) const { return model_.values[static_cast<std::size_t>(entry)].value(); }

void TestDisplay::send_test_display(int entry) {
    if (entry < kFirstEntry || entry > kLastEntry) return;
    link_.send_block(kAllModulesX, kAllModulesY, whole_module(colour_of_entry(entry), entry_level(entry)));
}

void TestDisplay::send_module(int x, int y, int colour, int level) {
    int code = colour;
    // From version 68 the code carries bit 4, so colour 1 goes out as 5.
    if (model_.modules.at(x, y).version >= kNewFirmwareVersion) code += kNewFirmwareColourBit;
    link_.send_block(x, y, whole_module(code, level));
}

void TestDisplay::mark_hovered_module(int hover_x, int hover_y, int colour, int entry) {
    if (colour < 0 || (hover_x == marked_x && hover_y == marked_y)) return;
    // Outside 12..15 the level comes from the colour's own entry, 13 + colour.
    const int level = entry >= kFirstEntry && entry <= kLastEntry ? entry_level(entry) : entry_level(kFirstEntry + 1 + colour);
    if (on_grid(marked_x, marked_y)) send_module(marked_x, marked_y, colour, level);
    // The new module shows the complement, so level 200 marks it at 55.
    if (on_grid(hover_x, hover_y)) send_module(hover_x, hover_y, colour, mark_level(level));
    marked_x = hover_x;
    marked_y = hover_y;
}

}  // namespace tarvo
