// The arithmetic of a calibration pass on small synthetic boards: pass factors, the means
// with their ranges and empty sets, the weighting by spot size, and the new levels of a board.
#include "pixeladjust/board_correction.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvo {
namespace {

constexpr int kGreen = 1;

// Heap-held tables (they are large) with one board's measured light and levels set.
struct Board {
    std::unique_ptr<AdjustTables> t = std::make_unique<AdjustTables>();
    std::unique_ptr<PixelTables> p = std::make_unique<PixelTables>();
    int h = 1, q = 2, mx = 3, my = 4;

    void fill(float light, std::uint8_t level)
    {
        for (int j = 0; j < kBoardLines; ++j)
            for (int i = 0; i < kBoardLeds; ++i) {
                measured(i, j).brightness = light;
                this->level(i, j) = level;
            }
    }
    MeasuredLed& measured(int i, int j) { return t->measured(kGreen, led_x(h, i), led_y(q, j), mx, my); }
    std::uint8_t& level(int i, int j) { return p->pixel_level(kGreen, i, j, h, q, mx, my); }
    BoardCorrection correction(double nominal, double ref, double factor) const
    {
        BoardCorrection b;
        b.colour = kGreen, b.nominal = nominal, b.ref = ref, b.factor = factor;
        b.h = h, b.q = q, b.mx = mx, b.my = my;
        return b;
    }
};

TEST(PassFactor, FallsFromFirstToLastFactor)
{
    struct Case {
        int first, last, iterations, rest;
        double factor;
    };
    for (const Case c : {Case{130, 80, 3, 3, 1.30}, Case{130, 80, 3, 2, 1.05}, Case{130, 80, 3, 1, 0.80},
                         Case{130, 80, 1, 1, 0.80},   // a single pass uses the last factor
                         Case{130, 80, 0, 1, 0.80},   // no passes counts as one
                         Case{200, 0, 5, 4, 1.50}, Case{50, 150, 2, 2, 0.50}}) {
        EXPECT_NEAR(pass_factor(c.first, c.last, c.iterations, c.rest), c.factor, 1e-12)
            << c.first << ' ' << c.last << ' ' << c.iterations << ' ' << c.rest;
    }
}

TEST(BoardMeans, TakeOnlyValuesInRangeAndSurviveEmptySets)
{
    Board b;
    b.fill(100.0F, 128);
    b.measured(0, 0).brightness = 10.0F;   // below half the mean: left out of the nominal
    b.measured(1, 0).brightness = 250.0F;  // above twice the mean
    b.level(0, 0) = 20;                    // below a third of the mean level
    const double all = board_measured_mean(*b.t, kGreen, 0, 255, b.h, b.q, b.mx, b.my);
    EXPECT_NEAR(all, (598 * 100.0 + 10 + 250 + 0.00001) / 600, 1e-6);
    EXPECT_NEAR(board_measured_mean(*b.t, kGreen, all / 2, all * 2, b.h, b.q, b.mx, b.my), (598 * 100.0 + 0.00001) / 598, 1e-6);
    // lo <= v < hi: a value at hi is left out.
    EXPECT_NEAR(board_measured_mean(*b.t, kGreen, 100, 250, b.h, b.q, b.mx, b.my), (598 * 100.0 + 0.00001) / 598, 1e-6);
    // Nothing in range: the starting sum over a count of 1.
    EXPECT_NEAR(board_measured_mean(*b.t, kGreen, 300, 400, b.h, b.q, b.mx, b.my), 0.00001, 1e-9);

    // Levels: lo <= v <= hi, empty gives 0.
    EXPECT_NEAR(board_level_mean(*b.p, kGreen, 43, 128, b.h, b.q, b.mx, b.my), 128.0, 1e-9);
    EXPECT_NEAR(board_level_mean(*b.p, kGreen, 0, 255, b.h, b.q, b.mx, b.my), (599 * 128.0 + 20) / 600, 1e-9);
    EXPECT_EQ(board_level_mean(*b.p, kGreen, 200, 255, b.h, b.q, b.mx, b.my), 0.0);
    // Other boards and modules are untouched defaults (128) and count for the wall.
    EXPECT_NEAR(wall_level_mean(*b.p, kGreen, 5, 240, {{3, 4}, {0, 0}}), (9599 * 128.0 + 20) / 9600, 1e-9);
    EXPECT_NEAR(wall_level_mean(*b.p, kGreen, 21, 240, {{3, 4}}), 128.0, 1e-9);
    EXPECT_EQ(wall_level_mean(*b.p, kGreen, 5, 240, {}), 0.0);
}

TEST(CorrectBoard, AnEvenBoardAtTheMiddleLevelKeepsItsLevels)
{
    Board b;
    b.fill(80.0F, 128);
    DeviationRange range;
    correct_board(*b.p, *b.t, b.correction(80.0, 128.0, 1.0), range);
    for (int j = 0; j < kBoardLines; ++j)
        for (int i = 0; i < kBoardLeds; ++i) ASSERT_EQ(b.level(i, j), 128) << i << ' ' << j;
    EXPECT_EQ(range.min, 0.0);
    EXPECT_EQ(range.max, 0.0);
}

TEST(CorrectBoard, PullsEachLedTowardTheNominalAndRenormalisesTheBoard)
{
    Board b;
    b.fill(100.0F, 140);
    b.measured(5, 3).brightness = 80.0F;   // 20 % dark
    b.measured(6, 3).brightness = 125.0F;  // 25 % bright
    b.measured(7, 3).brightness = 0.0F;    // nothing measured: the largest increase, up to the limit
    DeviationRange range;
    int drawn = 0;
    BoardCorrection c = b.correction(100.0, 140.0, 0.5);
    c.level_max = 240;
    correct_board(*b.p, *b.t, c, range, [&](int, int, int, int, int, double) { ++drawn; });
    EXPECT_EQ(drawn, 600);
    EXPECT_EQ(b.level(0, 0), 128);                                    // ref maps to 128
    EXPECT_EQ(b.level(5, 3), 144);                                    // (0.25 × 0.5 + 1) × 128
    EXPECT_EQ(b.level(6, 3), 115);                                    // (−0.2 × 0.5 + 1) × 128 = 115.2
    EXPECT_EQ(b.level(7, 3), 240);
    EXPECT_NEAR(range.min, -1.0, 1e-6);
    EXPECT_NEAR(range.max, 0.25, 1e-9);

    // The lower limit holds as well.
    b.fill(100.0F, 128);
    b.measured(0, 0).brightness = 1000.0F;
    c = b.correction(100.0, 128.0, 1.0);
    c.level_min = 40;
    correct_board(*b.p, *b.t, c, range);
    EXPECT_EQ(b.level(0, 0), 40);
}

TEST(CorrectBoard, ZeroNominalAndReferenceAreReplacedNotDividedBy)
{
    Board b;
    b.fill(0.0F, 0);
    DeviationRange range;
    correct_board(*b.p, *b.t, b.correction(0.0, 0.0, 1.0), range);
    EXPECT_EQ(b.level(3, 3), 0);  // 0 ÷ 0.1 × 128 × (0.01 ÷ 0.000001) is still 0
}

TEST(CorrectBoard, PolishPullsTowardTheLocalMeanAndKeepsLedsWithoutOne)
{
    Board b;
    b.fill(100.0F, 128);
    const int X = wall_x(b.mx, led_x(b.h, 4)), Y = wall_y(b.my, led_y(b.q, 2));
    b.t->focus_map(X, Y) = 110.0F;            // the neighbourhood is 10 % brighter
    b.level(5, 2) = 77;                       // no local mean here: keeps its own level
    BoardCorrection c = b.correction(100.0, 150.0, 1.0);
    c.polish = true;
    c.polish_weight_percent = 50;
    c.rescale_to_128 = false;                 // "=>128" clear: ref is 128, levels are not rescaled
    DeviationRange range;
    correct_board(*b.p, *b.t, c, range);
    EXPECT_EQ(b.level(4, 2), 134);            // (0.1 × 1 × 0.5 + 1) × 128 = 134.4
    EXPECT_EQ(b.level(5, 2), 77);

    b.level(4, 2) = 150;
    c.rescale_to_128 = true;                  // ref 150 maps to 128
    correct_board(*b.p, *b.t, c, range);
    EXPECT_EQ(b.level(4, 2), 134);
}

TEST(ColourWeighting, BlendsTowardTheLightSummedOverTheSpot)
{
    auto t = std::make_unique<AdjustTables>();
    // Two LEDs measured: 100 over 10 pixels and 50 over 30 pixels; mean hits 20.
    t->measured(kGreen, 0, 0, 0, 0) = {100.0F, 10};
    t->measured(kGreen, 1, 0, 0, 0) = {50.4F, 30};
    t->measured(kGreen, 2, 0, 11, 11) = {250.0F, 0};  // no hits: weighted light 0
    colour_weighting(*t, kGreen, 0.0);
    EXPECT_EQ(t->measured(kGreen, 1, 0, 0, 0).brightness, 50.0F);  // w = 0 only rounds
    EXPECT_EQ(t->wall_map(wall_x(0, 1), wall_y(0, 0)), 50.0F);

    t->measured(kGreen, 1, 0, 0, 0).brightness = 50.0F;
    colour_weighting(*t, kGreen, 1.0);
    EXPECT_EQ(t->measured(kGreen, 0, 0, 0, 0).brightness, 50.0F);   // 100 × 10 ÷ 20
    EXPECT_EQ(t->measured(kGreen, 1, 0, 0, 0).brightness, 75.0F);   // 50 × 30 ÷ 20
    EXPECT_EQ(t->measured(kGreen, 2, 0, 11, 11).brightness, 0.0F);

    // A big spot at a bright LED passes 255: held at the byte's top.
    t->measured(kGreen, 0, 0, 0, 0) = {200.0F, 90};
    colour_weighting(*t, kGreen, 1.0);
    EXPECT_EQ(t->measured(kGreen, 0, 0, 0, 0).brightness, 255.0F);
}

TEST(FocusMap, MeansThePositiveLightAroundEachLed)
{
    auto t = std::make_unique<AdjustTables>();
    const int X = wall_x(2, 10), Y = wall_y(1, 10);
    t->wall_map(X - 1, Y) = 90.0F;
    t->wall_map(X + 1, Y + 1) = 110.0F;
    t->wall_map(X + 3, Y) = 500.0F;  // beyond radius 1
    t->focus_map(wall_x(2, 40), wall_y(1, 40)) = 7.0F;
    build_focus_map(*t, 2, 1, 1);
    EXPECT_FLOAT_EQ(t->focus_map(X, Y), 100.0F);
    EXPECT_FLOAT_EQ(t->focus_map(wall_x(2, 40), wall_y(1, 40)), 7.0F);  // nothing measured near: unchanged
}

}  // namespace
}  // namespace tarvo
