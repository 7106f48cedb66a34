#pragma once
// Test displays of the parameter entries 12..15 (a whole module lit in one colour, or in
// all three, at the entry's level) and the marking of the module under the mouse on a
// wall that shows one: the hovered module shows the complementary level, so it stands out.
#include "link/link.h"
#include "wall/wall_model.h"

#include <array>
#include <cstdint>

namespace tarvo {

class TestDisplay {
public:
    static constexpr int kAllColours = 3;
    static constexpr int kLedColumns = 80;
    static constexpr int kLedRows = 60;

    TestDisplay(Link& link, WallModel& model) : link_(link), model_(model) {}

    // The ten parameters of a test block lighting the whole module: colour code, x, y,
    // width, height, 0, 0, step x, step y, level.
    static std::array<std::int16_t, 10> whole_module(int colour_code, int level);
    // The colour of an entry: 12 all three, 13..15 red, green, blue.
    static int colour_of_entry(int entry);
    // The level the marked module shows on a wall filled with `level`.
    static int mark_level(int level) { return 255 - (level & 0xFF); }

    // Loop step 13: every module shows the test display of `entry` at its value. Entries
    // outside 12..15 send nothing.
    void send_test_display(int entry);
    // Loop step 7: moves the marking from the module marked last to (hover_x, hover_y),
    // in `colour` (0..2) with the level of `entry`. Nothing when the hover position is
    // the marked one or no colour is chosen (colour < 0).
    void mark_hovered_module(int hover_x, int hover_y, int colour, int entry);

    int marked_x = -1;
    int marked_y = -1;

private:
    int entry_level(int entry) const;
    void send_module(int x, int y, int colour, int level);

    Link& link_;
    WallModel& model_;
};

}  // namespace tarvo
