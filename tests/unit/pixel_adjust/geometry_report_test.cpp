// Where the calibration looks for LEDs (corner plausibility, the LED grid and its window),
// what it lights (drive levels, dot blocks), and what its report says and writes.
#include "pixeladjust/calibration_report.h"
#include "pixeladjust/dot_patterns.h"
#include "pixeladjust/module_geometry.h"
#include "pixeladjust/pixel_adjust.h"
#include "pixeladjust/png_writer.h"
#include "wall/cmodule.h"
#include "wall/wall_model.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace tarvo {
namespace {

// Corners go in the order top-left, top-right, bottom-left, bottom-right; the default peak of 200
// is well above the faintness limit of 20, so only the coordinates decide a case.
ModuleCorners rectangle(float left, float top, float right, float bottom, int peak = 200)
{
    ModuleCorners c;
    c.spot = {SpotPosition{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    c.peak = peak;
    return c;
}

TEST(Corners, PlausibleOnlyInsideThePictureWithMatchingSides)
{
    EXPECT_TRUE(corners_plausible(rectangle(40, 30, 670, 500)));
    struct Case {
        const char* why;
        ModuleCorners corners;
    };
    ModuleCorners skew_x = rectangle(40, 30, 670, 500);
    skew_x.spot[3].x = 300;  // bottom side far shorter than the top
    ModuleCorners skew_y = rectangle(40, 30, 670, 500);
    skew_y.spot[1].y = 350;  // right side far shorter than the left
    // Each case misses exactly one limit by a pixel or a step: x 19 below 20, x 701 above 700, y
    // 14 below 15, y 557 above 556, a width or height of 19, a peak of 19.
    for (const Case& c : {Case{"left border", rectangle(19, 30, 670, 500)}, Case{"right border", rectangle(40, 30, 701, 500)},
                          Case{"top border", rectangle(40, 14, 670, 500)}, Case{"bottom border", rectangle(40, 30, 670, 557)},
                          Case{"too narrow", rectangle(100, 30, 119, 500)}, Case{"too low", rectangle(40, 100, 670, 119)},
                          Case{"sides x", skew_x}, Case{"sides y", skew_y}, Case{"faint", rectangle(40, 30, 670, 500, 19)}}) {
        EXPECT_FALSE(corners_plausible(c.corners)) << c.why;
    }
    EXPECT_TRUE(corners_plausible(rectangle(20, 15, 700, 556, 20)));  // the limits themselves pass
}

TEST(LedGrid, PitchWindowAndPositionsFollowTheCorners)
{
    // 5 pixels a pitch in x, 4 in y.
    const ModuleCorners c = rectangle(100, 50, 100 + 79 * 5, 50 + 59 * 4);
    // The corners span 79 pitches across 80 LEDs and 59 pitches down 60 lines, which gives pitches
    // of exactly 5 and 4.
    const LedGrid five(c, 5);
    EXPECT_DOUBLE_EQ(five.pitch_x(), 5.0);
    EXPECT_DOUBLE_EQ(five.pitch_y(), 4.0);
    EXPECT_EQ(five.half_width(), 11);   // ⌊5 × 5 ÷ 2 − 1⌋
    EXPECT_EQ(five.half_height(), 9);
    // Here 20 × 5 ÷ 2 − 1 = 49, so the half width is clamped to 20.
    EXPECT_EQ(LedGrid(c, 20).half_width(), 20);  // at most 20
    // A 30-pixel span gives a pitch of about 0.38, so the formula comes out below 2 and is raised
    // to 2.
    EXPECT_EQ(LedGrid(rectangle(100, 50, 130, 80), 5).half_width(), 2);  // at least 2
    EXPECT_FLOAT_EQ(five.led(0, 0).x, 100.0F);
    EXPECT_FLOAT_EQ(five.led(79, 59).y, 50.0F + 59 * 4);
    // Positions step one pitch per index from the top-left corner: 100 + 10 × 5 = 150 and 50 + 20
    // × 4 = 130.
    EXPECT_FLOAT_EQ(five.led(10, 20).x, 150.0F);
    EXPECT_FLOAT_EQ(five.led(10, 20).y, 130.0F);
}

TEST(DriveLevels, FilterAndFirmwareChooseTheLevels)
{
    Cmodule m;
    struct Case {
        int version, fv_type;
        bool amber;
        std::array<int, 3> levels;
    };
    // At version 12, fv_type 5 changes the levels only when amber is set; the later versions give
    // levels per colour even with amber clear.
    for (const Case& c : {Case{12, 0, false, {128, 128, 128}}, Case{12, 5, true, {20, 70, 165}},
                          Case{12, 5, false, {128, 128, 128}}, Case{47, 0, false, {128, 98, 60}},
                          Case{70, 5, true, {128, 72, 88}}}) {
        m.version = static_cast<std::int16_t>(c.version);
        m.fv_type = static_cast<std::int16_t>(c.fv_type);
        for (int colour = 0; colour < 3; ++colour) {
            EXPECT_EQ(nominal_drive_level(colour, m, c.amber), c.levels[static_cast<std::size_t>(colour)]) << c.version;
            EXPECT_EQ(nominal_drive_level(colour + 4, m, c.amber), c.levels[static_cast<std::size_t>(colour)]);  // code modulo 4
        }
    }
}

TEST(PassModules, ReferenceFirstThenTheSelectedInReadingOrderAndTheCursorStays)
{
    auto model = std::make_unique<WallModel>();
    for (auto [x, y] : {std::pair{5, 1}, {2, 3}, {0, 0}, {11, 11}}) model->modules.at(x, y).selected = 1;
    model->cursor_x = 2, model->cursor_y = 3;
    // With the selection off, only the reference is passed; with it on, the reference (2, 3) comes
    // first and is not repeated. The rest follow line by line: (0, 0), (5, 1), (11, 11).
    EXPECT_EQ(pass_modules(*model, {2, 3}, false), (std::vector<GridModule>{{2, 3}}));
    EXPECT_EQ(pass_modules(*model, {2, 3}, true), (std::vector<GridModule>{{2, 3}, {0, 0}, {5, 1}, {11, 11}}));
    EXPECT_EQ(model->cursor_x, 2);
    EXPECT_EQ(model->cursor_y, 3);
}

TEST(DotPatterns, OneBlockPaintsEveryNthLedFromItsOffset)
{
    const auto b = dot_block({0x23, 5, 3, 4, 1, 10, 128});
    EXPECT_EQ(b, (std::array<std::int16_t, 10>{5, 3, 4, 77, 56, 0, 0, 10, 10, 128}));
    EXPECT_EQ(dark_block(), (std::array<std::int16_t, 10>{3, 0, 0, 80, 60, 0, 0, 1, 1, 0}));
}

TEST(LightSpread, SigmaExtremesAndShareOutsideTwoPercent)
{
    // The five measured values deviate by 1, 1, 10 and 10 percent. Two of the five lie beyond 2 %,
    // which gives 40.
    const LightSpread s = light_spread({100, 101, 99, 110, 90, 0, -1});  // 0 and −1: not measured
    EXPECT_EQ(s.leds, 5);
    EXPECT_DOUBLE_EQ(s.mean, 100.0);
    EXPECT_NEAR(s.sigma_pct, std::sqrt((1 + 1 + 100 + 100) / 5.0), 1e-9);
    EXPECT_DOUBLE_EQ(s.min_ratio, 0.9);
    EXPECT_DOUBLE_EQ(s.max_ratio, 1.1);
    EXPECT_DOUBLE_EQ(s.outside_2pct, 40.0);
    EXPECT_EQ(light_spread({}).leds, 0);
}

TEST(Png, ChunksCarryTheirLengthsAndChecksums)
{
    // The 25 bytes are the IHDR chunk: 4 for the length, 4 for the type, 13 of data and 4 of CRC.
    // The 12 bytes are the empty IEND.
    const std::vector<std::uint8_t> png = encode_png(2, 1, {255, 0, 0, 0, 0, 255});
    ASSERT_GT(png.size(), 8U + 25U + 12U);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // IHDR: width 2, height 1, 8-bit RGB.
    EXPECT_EQ(png[19], 2);
    // Width and height are big-endian, so these offsets are their low bytes. Bytes 24 and 25 are
    // the bit depth and the colour type, where 2 is RGB.
    EXPECT_EQ(png[23], 1);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    // The last chunk is the standard empty IEND with its well-known checksum.
    EXPECT_EQ(std::vector<std::uint8_t>(png.end() - 12, png.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
    // IDAT holds the zlib stream of the filter byte and the six colour bytes, stored.
    const std::size_t idat = 8 + 25;
    EXPECT_EQ(png[idat + 3], 2 + 5 + 7 + 4);  // header, block header, data, adler
    // The data starts at idat + 8, past the length and type fields. After the 2-byte zlib header
    // comes the block's final flag, then the low byte of the stored length, 7.
    EXPECT_EQ(png[idat + 8 + 2], 1);          // the final stored block
    EXPECT_EQ(png[idat + 8 + 3], 7);
    std::string error;
    // A 3 × 1 RGB picture needs 9 bytes, but only 3 are given.
    EXPECT_NE(write_png("/tmp/x.png", 3, 1, {1, 2, 3}, error), 0);  // wrong size refused
}

TEST(CalibrationReport, PassLinesSpreadsAndFiles)
{
    auto t = std::make_unique<AdjustTables>();
    auto p = std::make_unique<PixelTables>();
    CalibrationReport report;
    report.begin({{0, 0}, {1, 0}}, 2, 5, 3);
    // Each LED alternates ±spread around 100 in a checkerboard, so the module's sigma_pct equals
    // the spread.
    const auto set_light = [&](int mx, double spread) {
        for (int y = 0; y < kModuleLedRows; ++y)
            for (int x = 0; x < kModuleLedColumns; ++x)
                t->measured(1, x, y, mx, 0).brightness = static_cast<float>(100.0 + ((x + y) % 2 == 0 ? spread : -spread));
    };
    set_light(0, 10), set_light(1, 6);
    report.add_levels(1, false, *p);
    report.add_measurement(1, 1, *t);
    set_light(0, 2), set_light(1, 1);
    report.add_measurement(1, 2, *t);
    set_light(0, 1), set_light(1, 0.5);
    report.add_measurement(1, 3, *t);
    p->pixel_level(1, 0, 0, 0, 0, 0, 0) = 140;
    report.add_levels(1, true, *p);

    // Three measurements give two passes for each of the two modules. Each line takes "before"
    // from measurement n and "after" from measurement n + 1, so lines[3] is module 1's second
    // pass.
    const auto lines = report.pass_lines();
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(lines[0].pass, 1);
    EXPECT_EQ(lines[0].module, (GridModule{0, 0}));
    EXPECT_NEAR(lines[0].before, 10.0, 1e-9);
    EXPECT_NEAR(lines[0].after, 2.0, 1e-9);
    EXPECT_EQ(lines[3].module, (GridModule{1, 0}));
    EXPECT_NEAR(lines[3].before, 1.0, 1e-9);
    EXPECT_NEAR(lines[3].after, 0.5, 1e-9);
    ASSERT_NE(report.spread(1, 1, nullptr), nullptr);
    // The colour's spread combines the module variances: the root of the mean of 10² and 6².
    EXPECT_NEAR(report.spread(1, 1, nullptr)->sigma_pct, std::sqrt((100.0 + 36.0) / 2), 1e-9);
    EXPECT_EQ(report.spread(0, 1, nullptr), nullptr);  // red never measured

    const std::string dir = ::testing::TempDir() + "/report_test";
    std::filesystem::remove_all(dir);
    std::tm when{};
    // std::tm counts years from 1900 and months from zero; the expected file names carry the
    // resulting stamp.
    when.tm_year = 125, when.tm_mon = 2, when.tm_mday = 4, when.tm_hour = 5, when.tm_min = 6, when.tm_sec = 7;
    std::string error;
    const std::string html = report.write(dir, 3, when, error);
    ASSERT_EQ(html, dir + "/F3REPORT_20250304_050607.html") << error;
    EXPECT_TRUE(std::filesystem::exists(dir + "/F3REPORT_20250304_050607_X01Y00_green_after.png"));
    std::ifstream in(dir + "/F3REPORT_20250304_050607.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    const auto& green = doc["colours"][0];
    EXPECT_EQ(green["colour"], "green");
    // Entry 2 belongs to the third measurement, whose spreads are 1 and 0.5.
    EXPECT_NEAR(green["all_modules"][2]["sigma_pct"].get<double>(), std::sqrt((1.0 + 0.25) / 2), 1e-9);
    EXPECT_EQ(green["levels_after"][140], 1);
    // Both modules start with every one of their 80 × 60 LEDs at the default level 128.
    EXPECT_EQ(green["levels_before"][128], 2 * 4800);
}

}  // namespace
}  // namespace tarvo
