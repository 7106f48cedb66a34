/*
 * Checks Cmouseval, a value dragged with the mouse. A move() with the button held starts a drag.
 * Each later move turns the pointer's movement into steps, clamps the value to its range and puts
 * the pointer back at the anchor. A move without the button ends the drag, with Status 2 if
 * anything changed. The format tests cover the digit padding in cvalue, the display_text modes,
 * level_bar placement, and the units of the shared parameter tables.
 */
#include "platform/fakes/fake_pointer.h"
#include "wall/cmouseval.h"
#include "wall/wall_values.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

class wall_mouseval : public ::testing::Test {
protected:
    void SetUp() override {
        pointer.at = {100, 100};
        // Each test starts from value 50 with the pointer at (100, 100). The default range keeps
        // the value between 0 and 100, as the clamping test shows.
        v.set_value(50);
    }
    // One mouse-move event with the left button held after the pointer moved by (dx, dy).
    void drag(std::int32_t dx, std::int32_t dy) {
        pointer.move_by(dx, dy);
        v.move(pointer, 1);
    }
    FakePointer pointer;
    Cmouseval v;
};

TEST_F(wall_mouseval, StepsAndRemainderCarryOver) {
    v.move(pointer, 1);  // button pressed: the drag starts here
    ASSERT_TRUE(v.is_down);
    // With the default sensitivity five pixels make one step: 12 pixels give 2 steps and carry 2
    // over.
    drag(0, -12);        // 12 up
    EXPECT_EQ(v.change, 2);
    EXPECT_EQ(v.value(), 52);
    EXPECT_EQ(pointer.at, (PointerPosition{100, 100})) << "pointer goes back to the anchor";
    drag(0, 3);          // 3 down: 2 - 3 = -1 accumulated
    EXPECT_EQ(v.change, 0);
    EXPECT_EQ(v.value(), 52);
    drag(0, -6);         // -1 + 6 = 5: one step
    EXPECT_EQ(v.change, 1);
    EXPECT_EQ(v.value(), 53);
    EXPECT_EQ(v.Status, 1);
}

TEST_F(wall_mouseval, LargerComponentWinsAndTiesCountVertical) {
    struct Case {
        std::int32_t dx, dy, counted;
    };
    // Up and right count as positive, so dy is negated. When |dx| equals |dy| the vertical
    // component is taken: (3, -3) gives +3.
    const Case cases[] = {{7, -2, 7}, {-7, 2, -7}, {3, -3, 3}, {-3, 3, -3}, {0, -4, 4}, {2, 6, -6}, {-9, -8, -9}};
    for (const Case& c : cases) {
        Cmouseval value;
        // steps = 1 makes every pixel a step, so the change equals the larger component. The wide
        // range keeps the value from clamping.
        value.steps = 1;
        value.set_range(-100, 100);
        FakePointer p;
        value.move(p, 1);
        p.move_by(c.dx, c.dy);
        value.move(p, 1);
        EXPECT_EQ(value.change, c.counted) << c.dx << "," << c.dy;
        EXPECT_EQ(value.value(), c.counted);
    }
}

TEST_F(wall_mouseval, DraggingPastTheRangeLosesTheSurplus) {
    v.set_value(98);
    v.move(pointer, 1);
    drag(0, -50);  // 10 steps, only 2 fit
    EXPECT_EQ(v.value(), 100);
    drag(0, 5);    // the first step down leaves the limit at once
    EXPECT_EQ(v.value(), 99);
    // set_value clamps as well: 150 becomes 100 and -4 becomes 0.
    v.set_value(150);
    EXPECT_EQ(v.value(), 100);
    v.set_value(-4);
    EXPECT_EQ(v.value(), 0);
}

TEST_F(wall_mouseval, OffsetsArePutOnAtDownAndTakenOffAtRelease) {
    v.offset_x = 1;
    v.offset_y = 1;
    v.move(pointer, 1);
    EXPECT_EQ(pointer.at, (PointerPosition{101, 101}));
    drag(0, -10);
    EXPECT_EQ(pointer.at, (PointerPosition{101, 101}));
    v.move(pointer, 0);  // button released: noticed on the next move
    EXPECT_FALSE(v.is_down);
    EXPECT_EQ(pointer.at, (PointerPosition{100, 100}));
    EXPECT_EQ(v.Status, 2);
    EXPECT_EQ(v.change, 0);
}

TEST_F(wall_mouseval, DragWithoutChangeLeavesStatusZero) {
    v.move(pointer, 1);
    drag(0, -2);
    // up() ends the drag directly. With no step taken, Status stays 0 and the value stays 50.
    v.up(pointer);
    EXPECT_FALSE(v.is_down);
    EXPECT_EQ(v.Status, 0);
    EXPECT_EQ(v.value(), 50);
}

TEST_F(wall_mouseval, MovesWithoutTheButtonChangeNothing) {
    pointer.move_by(0, -40);
    v.move(pointer, 0);
    EXPECT_EQ(v.value(), 50);
    EXPECT_FALSE(v.is_down);
    // Without a drag the pointer is never repositioned.
    EXPECT_TRUE(pointer.placements.empty());
}

TEST_F(wall_mouseval, SensitivityZeroCountsEveryPixel) {
    v.steps = 0;
    v.move(pointer, 1);
    drag(0, -3);
    EXPECT_EQ(v.value(), 53);
}

TEST(wall_mouseval_format, PaddingCuttingAndNegativeNumbers) {
    struct Case {
        std::int16_t digits;
        std::int32_t value;
        const char* text;
        std::int16_t digits_after;
    };
    // A number too long keeps its last digits: 12345 in 4 gives "2345". A negative sign takes one
    // digit, and a count below 2 is raised to 2 for it. A count of 10 is kept, though only eight
    // characters come out.
    const Case cases[] = {
        {3, 7, "007", 3},    {4, 12345, "2345", 4}, {1, -5, "-5", 2},  {3, -7, "-07", 3},
        {2, -123, "-3", 2},  {0, -4, "-4", 2},      {10, 5, "00000005", 10},
    };
    for (const Case& c : cases) {
        Cmouseval v;
        v.set_range(-1000000, 1000000);
        v.digits = c.digits;
        v.set_value(c.value);
        EXPECT_EQ(v.cvalue, c.text) << c.value << " in " << c.digits;
        EXPECT_EQ(v.digits, c.digits_after);
    }
}

TEST(wall_mouseval_format, DisplayTextOfEachMode) {
    Cmouseval v;
    v.set_range(-100, 100);
    v.digits = 2;
    v.title = "T";
    v.title2 = "u";
    v.set_value(22);
    // ".0" puts a point before the last digit. "4" shows four times the value, so 22 becomes 088
    // in three digits. "AREA" shows the value twice with an x between.
    v.disp_mode = ".0";
    EXPECT_EQ(v.display_text(), "T2.2u");
    v.disp_mode = "";
    EXPECT_EQ(v.display_text(), "T22u");
    v.disp_mode = "4";
    v.digits = 3;
    EXPECT_EQ(v.display_text(), "T088u");
    v.disp_mode = "AREA";
    v.set_value(3);
    EXPECT_EQ(v.display_text(), "T007x007u");
}

TEST(wall_mouseval_format, ParameterTableShowsItsUnits) {
    ValueTable values;
    setup_values(values);
    LevelValues levels;
    setup_level_values(levels);

    values[0].set_value(160);
    EXPECT_EQ(values[0].display_text(), "H:0001");  // display offset -159
    values[9].set_value(10);
    EXPECT_EQ(values[9].display_text(), "0.010");
    values[6].set_value(22);
    EXPECT_EQ(values[6].display_text(), "2.2");
    values[2].set_value(100);
    EXPECT_EQ(values[2].display_text(), "R: 100%");
    levels[1].set_value(1024);
    EXPECT_EQ(levels[1].display_text(), "G: 100.0");
    values[1].set_value(1);
    EXPECT_EQ(values[1].display_text(), "V:-033");  // below the offset the sign takes a digit
}

TEST(wall_mouseval_format, LevelBarPosition) {
    Cmouseval v;
    v.set_value(50);
    // 50 of 0..100 over 81 gives 40.5, which rounds to 40; 75 over 10 gives 7.5, which rounds to
    // 8.
    EXPECT_EQ(v.level_bar(81).position, 40);  // 40.5 to the even neighbour
    v.set_value(75);
    EXPECT_EQ(v.level_bar(10).position, 8);
    EXPECT_EQ(v.level_bar(10).width, 10);
    EXPECT_EQ(v.level_bar(10).colour, (Rgb{255, 0, 0}));
    // A range from 5 to 5 has no span, and the bar then sits at 0.
    v.set_range(5, 5);
    EXPECT_EQ(v.level_bar(10).position, 0);
}

}  // namespace
}  // namespace tarvo
