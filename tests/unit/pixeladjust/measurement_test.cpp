// Measuring LED spots in synthetic pictures whose spots sit at known places.
#include "pixeladjust/camera_view.h"
#include "pixeladjust/measurement.h"
#include "pixstat_api.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo {
namespace {

struct Pictures {
    Picture lit = blank_picture();
    Picture dark = blank_picture();
    PicturePair pair() const { return {lit.data(), dark.data()}; }
    void set(int x, int y, int value) { lit[picture_index(x, y)] = static_cast<std::uint8_t>(value); }
};

// A Gaussian spot (sigma 1.6 pixels) of the given peak centred at (cx, cy), on a dark level 10.
void add_spot(Pictures& p, double cx, double cy, double peak)
{
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (r2 > 100) continue;
            const double v = p.lit[picture_index(x, y)] + peak * std::exp(-r2 / (2 * 1.6 * 1.6));
            p.lit[picture_index(x, y)] = static_cast<std::uint8_t>(std::min(255.0, std::round(v)));
        }
}

Pictures dark_level(int level)
{
    Pictures p;
    std::fill(p.lit.begin(), p.lit.end(), static_cast<std::uint8_t>(level));
    std::fill(p.dark.begin(), p.dark.end(), static_cast<std::uint8_t>(level));
    return p;
}

const PixstatApi kPixstat = testing::linked_pixstat();

TEST(Measurement, CentroidFindsSpotCentresWithinATenthOfAPixel)
{
    struct Case {
        double x, y;
    };
    for (const Case c : {Case{100.0, 200.0}, Case{300.37, 121.81}, Case{612.5, 500.25}, Case{40.9, 30.1}}) {
        Pictures p = dark_level(10);
        add_spot(p, c.x, c.y, 180);
        int x = -1, y = -1;
        std::int32_t best = 0;
        find_brightest_spot(kPixstat, p.pair(), x, y, best);
        EXPECT_NEAR(x, c.x, 1.0);
        EXPECT_NEAR(y, c.y, 1.0);
        EXPECT_GE(best, 150);  // a centre between pixels puts less on the brightest one
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        std::int32_t min = 255, max = 0;
        const float mean = spot_centroid(p.pair(), fx, fy, best, 20, min, max);
        EXPECT_NEAR(fx, c.x, 0.1) << c.x << "," << c.y;
        EXPECT_NEAR(fy, c.y, 0.1) << c.x << "," << c.y;
        EXPECT_GT(mean, static_cast<float>(best) / 5.0F);
        EXPECT_EQ(min, 10);
        EXPECT_EQ(max, best + 10);
    }
}

TEST(Measurement, BrightestSpotTakesTheFirstOfEqualPeaksAndFindsNothingInEqualPictures)
{
    Pictures p = dark_level(50);
    int x = 7, y = 9;
    std::int32_t best = 99;
    find_brightest_spot(kPixstat, p.pair(), x, y, best);
    EXPECT_EQ(std::make_tuple(x, y, best), std::make_tuple(7, 9, 0));
    p.set(500, 300, 120);
    p.set(20, 300, 120);  // same line, earlier column
    p.set(600, 100, 119);
    find_brightest_spot(kPixstat, p.pair(), x, y, best);
    EXPECT_EQ(std::make_tuple(x, y, best), std::make_tuple(20, 300, 70));
}

TEST(Measurement, CentroidWithNothingAboveTheThresholdKeepsItsPlace)
{
    Pictures p = dark_level(10);
    p.set(200, 200, 30);  // difference 20: not above 100 ÷ 5
    float x = 200, y = 200;
    std::int32_t min = 255, max = 0;
    EXPECT_EQ(spot_centroid(p.pair(), x, y, 100, 5, min, max), 0.0F);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);
}

struct Outline : CameraView {
    bool show_picture(const std::uint8_t*, const PictureInfo&) override { return true; }
    void draw_outline(int a, int b, int c, int d, int, int, int) override { box = {a, b, c, d}; }
    std::array<int, 4> box{};
};

TEST(Measurement, WindowMeanIsExactAndWindowsAreCutAtTheBorders)
{
    // Differences 40 and 60 in a 4 × 3 block, a 5 (below threshold 100 ÷ 5 = 20) beside it.
    Pictures p = dark_level(10);
    for (int y = 100; y <= 102; ++y)
        for (int x = 300; x <= 303; ++x) p.set(x, y, x < 302 ? 50 : 70);
    p.set(299, 101, 15);
    std::int32_t min = 255, max = 0, hits = 0;
    Outline view;
    EXPECT_EQ(measure_window(kPixstat, p.pair(), 302, 101, 4, 3, 100, min, max, hits, &view), 50.0F);
    EXPECT_EQ(hits, 12);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 70);
    EXPECT_EQ(view.box, (std::array<int, 4>{298, 98, 306, 104}));

    // The window spans x − hw … x + hw − 1: column 306 is outside.
    Pictures q = dark_level(0);
    q.set(306, 101, 100);
    EXPECT_EQ(measure_window(kPixstat, q.pair(), 302, 101, 4, 3, 100, min, max, hits), 0.0F);

    struct Case {
        int x, y;          // window centre
        int lit_x, lit_y;  // the only lit pixel
        int hits;          // 1 when the window still reaches it
    };
    const Case cases[] = {
        {2, 50, 7, 50, 1},     // cut at the left border, width kept: 0 … 9 reach column 7
        {2, 50, 10, 50, 0},
        {50, 1, 50, 0, 1},     // cut at the top
        {50, 574, 50, 575, 1}, // cut at the bottom
        {718, 575, 719, 575, 1},  // past the right border: cut at the edge, nothing read beyond
        {718, 575, 0, 574, 0},    // the next buffer line is not part of the window
        {800, 100, 719, 100, 0},  // wholly outside
    };
    for (const Case& c : cases) {
        Pictures r = dark_level(0);
        r.set(c.lit_x, c.lit_y, 200);
        hits = 0;
        const float mean = measure_window(kPixstat, r.pair(), c.x, c.y, 5, 3, 100, min, max, hits);
        EXPECT_EQ(hits, c.hits) << c.x << "," << c.y;
        EXPECT_EQ(mean, c.hits == 1 ? 200.0F : 0.0F) << c.x << "," << c.y;
    }
}

TEST(Measurement, GridInterpolationHitsTheCornersAndIsBilinearBetween)
{
    const float c00 = 40, c10 = 680, c01 = 50, c11 = 700;
    EXPECT_FLOAT_EQ(grid_interpolate(0, 0, c00, c10, c01, c11, 80, 60), c00);
    EXPECT_FLOAT_EQ(grid_interpolate(79, 0, c00, c10, c01, c11, 80, 60), c10);
    EXPECT_FLOAT_EQ(grid_interpolate(0, 59, c00, c10, c01, c11, 80, 60), c01);
    EXPECT_FLOAT_EQ(grid_interpolate(79, 59, c00, c10, c01, c11, 80, 60), c11);
    // Half way: the mean of the four corners.
    EXPECT_FLOAT_EQ(grid_interpolate(39.5F, 29.5F, c00, c10, c01, c11, 80, 60), (c00 + c10 + c01 + c11) / 4);
}

}  // namespace
}  // namespace tarvo
