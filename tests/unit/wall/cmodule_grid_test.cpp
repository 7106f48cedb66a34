/*
 * Checks ModuleGrid and Cmodule. A slot's module is created by its first at() and then kept, so
 * changes stay in place. A fresh module reads version 0, zero multipliers and -198 as its
 * temperatures. Indices run 0..40 by 0..30, and anything outside, or past the 16 LED readings or
 * the 3 x 3 multipliers, aborts with "out of range". version_str picks between a two-character
 * form and a padded "version. revision" form.
 */
#include "wall/module_grid.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(wall_grid, NeverTouchedSlotReadsDefaultsAndKeepsTheObject) {
    ModuleGrid grid;
    EXPECT_FALSE(grid.created(40, 30));
    const Cmodule& m = grid.at(40, 30);
    EXPECT_TRUE(grid.created(40, 30));
    EXPECT_EQ(m.version, 0);
    EXPECT_FALSE(m.present());
    EXPECT_EQ(m.temperature, -198);
    EXPECT_EQ(m.selected, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.temp_led(i), -198);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.mul(i, j), 0);
    // Creating (40, 30) creates only that slot, not its neighbours.
    EXPECT_FALSE(grid.created(39, 30));
}

TEST(wall_grid, ChangesStayInTheirSlot) {
    ModuleGrid grid;
    grid.at(3, 4).version = 80;
    grid.at(3, 4).set_mul(1, 2, 1024);
    EXPECT_EQ(grid.at(3, 4).version, 80);
    EXPECT_EQ(grid.at(3, 4).mul(1, 2), 1024);
    EXPECT_EQ(grid.at(4, 3).version, 0);
}

TEST(wall_gridDeathTest, IndexOutsideTheGridIsAProgrammingError) {
    ModuleGrid grid;
    EXPECT_DEATH(grid.at(41, 0), "out of range");
    EXPECT_DEATH(grid.at(0, 31), "out of range");
    EXPECT_DEATH(grid.at(-1, 0), "out of range");
    // temp_led has 16 entries and mul is 3 x 3, so index 16 and column 3 are one past the end.
    EXPECT_DEATH((void)grid.at(0, 0).temp_led(16), "out of range");
    EXPECT_DEATH((void)grid.at(0, 0).mul(0, 3), "out of range");
}

TEST(wall_grid, VersionStrForms) {
    struct Case {
        std::int16_t version, revision;
        const char* text;
    };
    // Versions 152 to 159 give the two-character form, while 151 and 160 fall back to the padded
    // form. Version 0 gives a single space whatever the revision.
    const Case cases[] = {
        {1, 7, " 1. 7"},     {12, 0, " 12. 0"},   {153, 2, "3C"},  {152, 0, "2A"},
        {159, 1, "9B"},      {151, 3, " 151. 3"}, {160, 0, " 160. 0"},
        {0, 5, " "},         {-1, 2, "-1. 2"},
    };
    for (const Case& c : cases) {
        Cmodule m;
        m.version = c.version;
        m.revision = c.revision;
        EXPECT_EQ(m.version_str(), c.text) << c.version << "." << c.revision;
    }
}

}  // namespace
}  // namespace tarvo
