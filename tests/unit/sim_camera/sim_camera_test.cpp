// The simulated camera: its settings, where it sees the LEDs, and what its sensor makes of
// their light (spots, vignetting, dark offsets, noise, flicker).
#include "camera_feed.h"
#include "camera_model.h"
#include "sim_wall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvo::sim {
namespace {

// One colour plane of a module: a light span holds the planes one after another, so LED n of
// colour k sits at k*kLeds + n.
constexpr int kLeds = kModuleLedColumns * kModuleLedRows;

std::uint8_t at(const std::vector<std::uint8_t>& picture, int x, int y)
{
    // Pictures are stored bottom line first: y counts up from the bottom, so y = 0 is the last row
    // of the buffer.
    return picture[static_cast<std::size_t>(kCameraHeight - 1 - y) * kCameraWidth + static_cast<std::size_t>(x)];
}

// A camera without noise, flicker, vignetting or dark spread, so that pictures are exact.
CameraSettings clean_settings()
{
    CameraSettings s;
    s.noise = 0.0;
    s.flicker = 0.0;
    s.vignetting = 0.0;
    s.dark_spread = 0.0;
    return s;
}

// Module (0, 0) with the given LEDs lit (colour 1 = green), nothing else on the wall.
ModuleLightFn lit_leds(std::vector<std::pair<int, float>> leds)
{
    // The LEDs are copied into the lambda, which reports module (0, 0) as present and every other
    // module as absent; each call clears the whole span first so nothing from an earlier call
    // stays.
    return [leds](int x, int y, std::span<float> light) {
        if (x != 0 || y != 0) {
            return false;
        }
        std::fill(light.begin(), light.end(), 0.0F);
        for (const auto& [led, value] : leds) {
            // Offset kLeds starts colour plane 1.
            light[static_cast<std::size_t>(kLeds + led)] = value;
        }
        return true;
    };
}

std::vector<std::uint8_t> render(CameraModel& model, const ModuleLightFn& light, std::uint64_t frame = 1)
{
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kCameraWidth) * kCameraHeight);
    model.render(light, frame, picture.data());
    return picture;
}

struct Spot {
    double x = 0, y = 0, sum = 0;
    int peak = 0;
};

// Light above the dark level around (cx, cy): weighted centre, sum and peak.
Spot measure_spot(const std::vector<std::uint8_t>& picture, CameraPoint c, int radius, double dark)
{
    // Pixels at or below the dark level are skipped, so the sum counts only light the LEDs added,
    // and the centre is the mean position weighted by that excess.
    Spot s;
    double sx = 0, sy = 0;
    // Rounding the centre makes the square window symmetric around the nearest pixel.
    const int cx = static_cast<int>(std::lround(c.x)), cy = static_cast<int>(std::lround(c.y));
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const double d = at(picture, x, y) - dark;
            if (d <= 0) {
                continue;
            }
            sx += x * d, sy += y * d, s.sum += d;
            s.peak = std::max(s.peak, static_cast<int>(at(picture, x, y)));
        }
    }
    s.x = sx / s.sum;
    s.y = sy / s.sum;
    return s;
}

TEST(SimCameraSettings, ReadsGivenFieldsAndRefusesBadOnesWhole)
{
    CameraSettings s;
    std::string error;
    // Fields not named keep their values: region x and width change, region y stays at its
    // default.
    ASSERT_TRUE(read_camera_settings({{"exposure", 200}, {"cover", true}, {"region", {{"x", 75}, {"width", 100}}}},
                                     s, error))
        << error;
    EXPECT_EQ(s.exposure, 200);
    EXPECT_TRUE(s.cover);
    EXPECT_EQ(s.region_x, 75);
    EXPECT_EQ(s.region_width, 100);
    EXPECT_EQ(s.region_y, CameraSettings{}.region_y);

    // Each entry is refused for one field: a value out of range or of the wrong type, an unknown
    // name, or in the last entry two fields set at once.
    const nlohmann::json bad[] = {
        {{"exposure", -1}},
        {{"vignetting", 0.95}},
        {{"cover", 1}},
        {{"flat", "bright"}},
        {{"sensitivity", {1, 1}}},
        {{"region", {{"depth", 3}}}},
        {{"region", {{"width", 0}}}},
        {{"zoom", 2}},
        {{"noise", 0.5}, {"flicker", 2}},
    };
    for (const auto& fields : bad) {
        const CameraSettings before = s;
        error.clear();
        EXPECT_FALSE(read_camera_settings(fields, s, error)) << fields.dump();
        EXPECT_FALSE(error.empty()) << fields.dump();
        // describe_camera serves as a full comparison of the settings: a refused read must leave
        // every field as it was, including any read before the bad one.
        EXPECT_EQ(describe_camera(s), describe_camera(before)) << fields.dump();
    }
    // flat takes a number or null, and null clears it.
    ASSERT_TRUE(read_camera_settings({{"flat", 0.5}}, s, error));
    EXPECT_EQ(s.flat, 0.5);
    ASSERT_TRUE(read_camera_settings({{"flat", nullptr}}, s, error));
    EXPECT_FALSE(s.flat.has_value());
}

TEST(SimCameraGeometry, DefaultViewFitsTheCornerSearchAndIsNearlyBilinear)
{
    const CameraModel model(CameraSettings{});
    // Corner LEDs of module (0, 0) in its 80 by 60 grid: column 79 and row 59 are the last.
    const CameraPoint tl = model.led_centre(0, 0, 0, 0), tr = model.led_centre(0, 0, 79, 0);
    const CameraPoint bl = model.led_centre(0, 0, 0, 59), br = model.led_centre(0, 0, 79, 59);
    // The corner search accepts left x ≥ 20, right x ≤ 700, top y ≥ 15, bottom y ≤ 556.
    for (const CameraPoint& p : {tl, bl}) EXPECT_GE(p.x, 20);
    for (const CameraPoint& p : {tr, br}) EXPECT_LE(p.x, 700);
    for (const CameraPoint& p : {tl, tr}) EXPECT_GE(p.y, 15);
    for (const CameraPoint& p : {bl, br}) EXPECT_LE(p.y, 556);
    // Tilted: the top edge is shorter than the bottom edge, and the picture is turned a little.
    EXPECT_LT(tr.x - tl.x, br.x - bl.x - 5);
    EXPECT_NE(tl.y, tr.y);
    // The bilinear grid through the four corners stays within a quarter pitch of every LED.
    double worst = 0;
    for (int row = 0; row < 60; ++row) {
        for (int col = 0; col < 80; ++col) {
            // u and v run from 0 at the first LED to 1 at the last; the u*v term bends the grid so
            // that all four corners are met exactly.
            const double u = col / 79.0, v = row / 59.0;
            const double gx = tl.x + (tr.x - tl.x) * u + (bl.x - tl.x) * v + (br.x - tr.x - bl.x + tl.x) * u * v;
            const double gy = tl.y + (tr.y - tl.y) * u + (bl.y - tl.y) * v + (br.y - tr.y - bl.y + tl.y) * u * v;
            const CameraPoint p = model.led_centre(0, 0, col, row);
            worst = std::max(worst, std::hypot(gx - p.x, gy - p.y));
        }
    }
    EXPECT_LT(worst, 2.5);
}

TEST(SimCameraRender, SpotSitsOnTheLedAndItsLightFollowsTheLed)
{
    CameraModel model(clean_settings());
    // The LED index is row * 80 + column: a is row 20, column 30 and b row 40, column 50, matching
    // the led_centre calls.
    const int a = 20 * 80 + 30, b = 40 * 80 + 50;
    const auto picture = render(model, lit_leds({{a, 1.0F}, {b, 0.5F}}));
    // With dark spread and noise off every unlit pixel equals dark exactly, which the check midway
    // between the two spots, twenty rows and columns apart, relies on.
    const double dark = clean_settings().dark;
    const CameraPoint ca = model.led_centre(0, 0, 30, 20), cb = model.led_centre(0, 0, 50, 40);
    const Spot sa = measure_spot(picture, ca, 8, dark), sb = measure_spot(picture, cb, 8, dark);
    EXPECT_NEAR(sa.x, ca.x, 0.1);
    EXPECT_NEAR(sa.y, ca.y, 0.1);
    EXPECT_NEAR(sb.x, cb.x, 0.1);
    // b at half the level gives half the summed light, so below saturation the sensor responds in
    // proportion.
    EXPECT_NEAR(sb.sum / sa.sum, 0.5, 0.02);
    // A full-level LED nearly saturates the sensor: a peak near, not at, 255 with green.
    EXPECT_GT(sa.peak, 180);
    EXPECT_LT(sa.peak, 255);
    // Between the spots the sensor sees only its dark level.
    EXPECT_EQ(at(picture, static_cast<int>((ca.x + cb.x) / 2), static_cast<int>((ca.y + cb.y) / 2)), dark);
}

TEST(SimCameraRender, SensorWeighsTheColoursBySensitivity)
{
    CameraSettings s = clean_settings();
    // Weights are per colour plane, 0 to 2; each run below lights the LED at 0.8 in one plane
    // only.
    s.sensitivity = {0.5, 1.0, 0.25};
    CameraModel model(s);
    const int led = 30 * 80 + 40;
    const CameraPoint c = model.led_centre(0, 0, 40, 30);
    double sums[3];
    for (int colour = 0; colour < 3; ++colour) {
        const auto picture = render(model, [&](int x, int y, std::span<float> light) {
            std::fill(light.begin(), light.end(), 0.0F);
            light[static_cast<std::size_t>(colour * kLeds + led)] = 0.8F;
            // Light fills the span for any module, but only module (0, 0) reports present.
            return x == 0 && y == 0;
        });
        sums[colour] = measure_spot(picture, c, 8, s.dark).sum;
    }
    // Each plane's sum divided by plane 1's gives the weight ratio: 0.5/1 and 0.25/1.
    EXPECT_NEAR(sums[0] / sums[1], 0.5, 0.02);
    EXPECT_NEAR(sums[2] / sums[1], 0.25, 0.02);
}

TEST(SimCameraRender, VignettingDarkensTheCornersOfAFlatTarget)
{
    CameraSettings s = clean_settings();
    s.vignetting = 0.25;
    s.flat = 0.8;
    CameraModel model(s);
    // No module light at all: the picture is the flat target alone.
    const auto picture = render(model, nullptr);
    const double centre = at(picture, 360, 288) - s.dark, corner = at(picture, 0, 0) - s.dark;
    // A flat of 0.8 at the centre gives 0.8 times the exposure above dark, within one count.
    EXPECT_NEAR(centre, 0.8 * s.exposure, 1.0);
    // With vignetting 0.25 the far corner gets 1 - 0.25 = 0.75 of the centre.
    EXPECT_NEAR(corner / centre, 0.75, 0.01);
    // (700, 20) lies nearer a corner than (600, 120), so it comes out darker.
    EXPECT_LT(at(picture, 700, 20), at(picture, 600, 120));
}

TEST(SimCameraRender, LensCoverLeavesTheDarkOffsetsAndReadNoise)
{
    // Default settings, unlike the clean ones, keep the dark spread and read noise this test
    // measures.
    CameraSettings s;
    s.cover = true;
    CameraModel model(s);
    const auto picture = render(model, lit_leds({{0, 1.0F}, {100, 1.0F}}));
    double sum = 0, sum2 = 0;
    for (const std::uint8_t v : picture) {
        sum += v, sum2 += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(picture.size()), mean = sum / n;
    // With the cover on the lit LEDs add nothing, so the mean is the dark level within 0.2.
    EXPECT_NEAR(mean, s.dark, 0.2);
    // Standard deviation from the two sums: sqrt(mean of squares - square of mean).
    const double spread = std::sqrt(sum2 / n - mean * mean);
    EXPECT_GT(spread, 1.0);  // dark offsets plus read noise
    EXPECT_LT(spread, 2.5);
    EXPECT_LT(*std::max_element(picture.begin(), picture.end()), 20);
}

TEST(SimCameraRender, NoiseAndFlickerRepeatBySeedAndFrameButVaryBetweenFrames)
{
    CameraModel model(CameraSettings{});
    const auto light = lit_leds({{25 * 80 + 25, 0.7F}});
    const auto first = render(model, light, 7);
    // The same frame number gives identical pixels, so a frame can be rendered again and compared;
    // another frame number gives different noise.
    EXPECT_EQ(render(model, light, 7), first);
    EXPECT_NE(render(model, light, 8), first);

    // Flicker: a single frame is seldom the brightest; the maximum over frames comes close to
    // the full light, which is why captures combine several frames.
    CameraSettings flickering = clean_settings();
    flickering.flicker = 0.2;
    CameraModel flicker_model(flickering);
    CameraModel steady_model(clean_settings());
    const CameraPoint c = steady_model.led_centre(0, 0, 25, 25);
    // The steady model differs only in having no flicker and shares the dark level, so its sum is
    // the unflickered reference.
    const double full = measure_spot(render(steady_model, light), c, 8, flickering.dark).sum;
    double lowest = full, highest = 0;
    // Flicker only dims frames, up to a small margin, so some frame falls clearly short while the
    // brightest of eight nearly reaches the steady sum without clearly exceeding it.
    for (std::uint64_t frame = 1; frame <= 8; ++frame) {
        const double sum = measure_spot(render(flicker_model, light, frame), c, 8, flickering.dark).sum;
        lowest = std::min(lowest, sum);
        highest = std::max(highest, sum);
    }
    EXPECT_LT(lowest, 0.95 * full);
    EXPECT_GT(highest, 0.93 * full);
    EXPECT_LE(highest, full * 1.01);
}

TEST(SimCameraFeed, PaintsTheWallsTestDisplayAndTakesNewSettings)
{
    WallConfig config;
    config.columns = 2;
    config.rows = 1;
    SimWall wall(config);
    CameraSettings s = clean_settings();
    // The feed takes each module's light from the wall through this callback; the wall here is two
    // modules by one.
    CameraFeed feed([&wall](int x, int y, std::span<float> light) { return wall.module_light(x, y, light); }, s);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kCameraWidth) * kCameraHeight);
    // With a signal the modules show mid grey: the whole module glows.
    feed.paint(picture.data(), kCameraWidth, kCameraHeight, 1);
    const CameraModel model(s);
    const CameraPoint c = model.led_centre(0, 0, 40, 30);
    // The LED at column 40, row 30 of module (0, 0) must glow clearly above dark.
    EXPECT_GT(at(picture, static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))), s.dark + 20);

    std::string error;
    // A string where exposure wants a number is refused.
    EXPECT_FALSE(feed.change({{"exposure", "high"}}, error));
    ASSERT_TRUE(feed.change({{"cover", true}}, error)) << error;
    // settings() shows the change at once, while rendering lags behind it.
    EXPECT_TRUE(feed.settings().cover);
    // The picture after next is rendered with the cover on.
    for (std::uint64_t frame = 2; frame <= 4; ++frame) {
        // Frames 2 to 4 are painted with pauses so that the change reaches the renderer before
        // frame 5.
        feed.paint(picture.data(), kCameraWidth, kCameraHeight, frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    feed.paint(picture.data(), kCameraWidth, kCameraHeight, 5);
    // Clean settings have no dark spread or noise, so under the cover the brightest pixel is the
    // dark level itself.
    EXPECT_EQ(*std::max_element(picture.begin(), picture.end()), s.dark);
    EXPECT_GT(feed.last_render_ms(), 0.0);
}

}  // namespace
}  // namespace tarvo::sim
