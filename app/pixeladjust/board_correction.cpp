/*
 * Implements the per-pass arithmetic over AdjustTables and PixelTables: pass factors, filtered
 * means, spot-size weighting, the focus map and the board correction. Its steps depend on each
 * other through shared tables. colour_weighting rewrites the measured light and fills the wall
 * map, and build_focus_map derives the focus map from that wall map. correct_board's polish path
 * then reads the focus map, while both of its paths read the measured light to write new levels.
 */
#include "pixeladjust/board_correction.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

// Rounds to nearest and clamps to 0 … 255 before the cast, so out-of-range values saturate instead
// of wrapping.
std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

}  // namespace

double pass_factor(int it_factor, int it_factor_end, int iterations, int rest)
{
    iterations = std::max(iterations, 1);
    // A single pass uses the end factor directly, which also keeps the step below from dividing by
    // zero.
    if (iterations == 1) {
        return it_factor_end / 100.0;
    }
    // Linear steps between the two percentages: with it_factor 80, it_factor_end 20 and 4
    // iterations the step is 20, so rest 4 gives 0.8 and rest 1 gives 0.2.
    const double step = static_cast<double>(it_factor - it_factor_end) / (iterations - 1);
    return (it_factor_end + step * (rest - 1)) / 100.0;
}

double board_measured_mean(const AdjustTables& t, int c, double lo, double hi, int h, int q, int mx, int my)
{
    double sum = 0.00001;
    int count = 0;
    for (int j = 0; j < kBoardLines; ++j) {
        for (int i = 0; i < kBoardLeds; ++i) {
            const double v = t.measured(c, led_x(h, i), led_y(q, j), mx, my).brightness;
            if (v >= lo && v < hi) {
                sum += v;
                ++count;
            }
        }
    }
    return sum / std::max(count, 1);
}

double board_level_mean(const PixelTables& p, int c, double lo, double hi, int h, int q, int mx, int my)
{
    double sum = 0.0;
    int count = 0;
    for (int j = 0; j < kBoardLines; ++j) {
        for (int i = 0; i < kBoardLeds; ++i) {
            const double v = p.pixel_level(c, i, j, h, q, mx, my);
            // Unlike board_measured_mean, the upper bound is inclusive here.
            if (v >= lo && v <= hi) {
                sum += v;
                ++count;
            }
        }
    }
    return sum / std::max(count, 1);
}

double wall_level_mean(const PixelTables& p, int c, double lo, double hi, const std::vector<GridModule>& modules)
{
    double sum = 0.0;
    // A long, since one count can cover every LED of every listed module.
    long count = 0;
    for (const GridModule& m : modules) {
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int j = 0; j < kBoardLines; ++j)
                    for (int i = 0; i < kBoardLeds; ++i) {
                        const double v = p.pixel_level(c, i, j, h, q, m.x, m.y);
                        if (v >= lo && v <= hi) {
                            sum += v;
                            ++count;
                        }
                    }
    }
    return sum / static_cast<double>(std::max(count, 1L));
}

void colour_weighting(AdjustTables& t, int c, double weight)
{
    double hits_sum = 0.0;
    long counted = 0;
    for (int my = 0; my < kPixelGrid; ++my)
        for (int mx = 0; mx < kPixelGrid; ++mx)
            for (int y = 0; y < kModuleLedRows; ++y)
                for (int x = 0; x < kModuleLedColumns; ++x) {
                    const int n = t.measured(c, x, y, mx, my).hits;
                    if (n > 0) {
                        hits_sum += n;
                        ++counted;
                    }
                }
    // With no hits at all the divisor becomes 1, but counted is then 0, so every weighted value is
    // 0 and each LED ends at (1 − weight)·m.
    if (hits_sum == 0.0) {
        hits_sum = 1.0;
    }
    for (int my = 0; my < kPixelGrid; ++my)
        for (int mx = 0; mx < kPixelGrid; ++mx)
            for (int y = 0; y < kModuleLedRows; ++y)
                for (int x = 0; x < kModuleLedColumns; ++x) {
                    MeasuredLed& led = t.measured(c, x, y, mx, my);
                    const double m = led.brightness;
                    // With two counted LEDs of hits 3 and 5 (sum 8), the LED with 5 hits gets
                    // m·5/8·2 = 1.25·m, so light scales with hits relative to the mean hit count;
                    // an LED with 0 hits gets 0.
                    const double weighted = m * led.hits / hits_sum * static_cast<double>(counted);
                    // A large spot at a bright LED can pass 255: the byte holds its top.
                    const std::uint8_t v = to_byte((1.0 - weight) * m + weight * weighted);
                    led.brightness = v;
                    // The wall map receives the same rounded byte, so build_focus_map averages the
                    // weighted light.
                    t.wall_map(wall_x(mx, x), wall_y(my, y)) = v;
                }
}

void build_focus_map(AdjustTables& t, int mx, int my, int radius)
{
    for (int y = 0; y < kModuleLedRows; ++y) {
        for (int x = 0; x < kModuleLedColumns; ++x) {
            const int X = wall_x(mx, x), Y = wall_y(my, y);
            double sum = 0.0;
            int count = 0;
            // The window is clipped at the map edges and reaches into neighbouring modules through
            // the wall coordinates; radius 2 covers up to 5 × 5 entries.
            for (int v = std::max(0, Y - radius); v <= std::min(kWallMapHeight - 1, Y + radius); ++v) {
                for (int u = std::max(0, X - radius); u <= std::min(kWallMapWidth - 1, X + radius); ++u) {
                    const float w = t.wall_map(u, v);
                    // Only positive entries count, so not-measured (−1) and zero light stay out of
                    // the mean.
                    if (w > 0.0F) {
                        sum += static_cast<double>(w);
                        ++count;
                    }
                }
            }
            // Without any positive neighbour the old focus value stays, and correct_board treats a
            // 0 there as having no local mean.
            if (count > 0) {
                t.focus_map(X, Y) = static_cast<float>(sum / count);
            }
        }
    }
}

void correct_board(PixelTables& p, const AdjustTables& t, const BoardCorrection& b, DeviationRange& range,
                   const DeviationSink& sink)
{
    // Zero nominal, ref and measured light are replaced by small values so the divisions below
    // stay finite.
    const double nominal = b.nominal == 0.0 ? 0.01 : b.nominal;
    double ref = b.ref == 0.0 ? 0.1 : b.ref;
    // A polish run without rescaling divides by 128, so scaled equals the level itself.
    if (b.polish && !b.rescale_to_128) {
        ref = 128.0;
    }
    for (int j = 0; j < kBoardLines; ++j) {
        for (int i = 0; i < kBoardLeds; ++i) {
            const int x = led_x(b.h, i), y = led_y(b.q, j);
            double m = t.measured(b.colour, x, y, b.mx, b.my).brightness;
            if (m == 0.0) {
                m = 0.000001;
            }
            std::uint8_t& level = p.pixel_level(b.colour, i, j, b.h, b.q, b.mx, b.my);
            // Level 100 with ref 128 scales to 100; with nominal 50, measured 40 and factor 1 a
            // normal run gives ((50/40 − 1)·1 + 1)·100 = 125.
            const double scaled = level / ref * 128.0;
            // The deviation always uses the nominal, even in a polish run, and it is reported for
            // every LED, including those that keep their level.
            const double deviation = m / nominal - 1.0;
            double next = level;  // an LED without a local mean keeps its level
            if (!b.polish) {
                next = ((nominal / m - 1.0) * b.factor + 1.0) * scaled;
            } else {
                const double f = t.focus_map(wall_x(b.mx, x), wall_y(b.my, y));
                if (f != 0.0) {
                    next = ((f / m - 1.0) * b.factor * b.polish_weight_percent / 100.0 + 1.0) * scaled;
                }
            }
            // std::max is applied last, so level_min wins if the limits cross.
            next = std::max(std::min(next, static_cast<double>(b.level_max)), static_cast<double>(b.level_min));
            if (sink) {
                sink(b.colour, b.h, b.q, i, j, deviation);
            }
            // The range is only widened, never reset, so its starting values come from the caller,
            // who can carry it across boards.
            range.max = std::max(range.max, deviation);
            range.min = std::min(range.min, deviation);
            level = to_byte(next);
        }
    }
}

}  // namespace tarvo
