#pragma once
// The arithmetic of one calibration pass: the means over a board and over the wall, the
// weighting of the measured light by its spot size, the local mean of the polish run, and the
// new levels of one board.
#include "pixeladjust/adjust_tables.h"
#include "pixeladjust/pixel_tables.h"

#include <functional>
#include <vector>

namespace tarvo {

// The correction factor of the pass with `rest` passes left (rest = iterations first): from
// it_factor down to it_factor_end, in steps over the passes. An `iterations` of 0 counts as 1.
double pass_factor(int it_factor, int it_factor_end, int iterations, int rest);

// Mean measured brightness v with lo ≤ v < hi over the 600 LEDs of board (h, q) of module
// (mx, my); the sum starts at 0.00001 and an empty set divides by 1.
double board_measured_mean(const AdjustTables& t, int c, double lo, double hi, int h, int q, int mx, int my);
// Mean level v with lo ≤ v ≤ hi over the board's LEDs; an empty set gives 0.
double board_level_mean(const PixelTables& p, int c, double lo, double hi, int h, int q, int mx, int my);
// Mean level v with lo ≤ v ≤ hi over every LED of colour c of the given modules.
double wall_level_mean(const PixelTables& p, int c, double lo, double hi, const std::vector<GridModule>& modules);

// Each LED's measured brightness m with hits n becomes (1 − w)·m + w·m·n·K/S, rounded to a
// byte (S the sum of the positive hits counts of colour c over all 144 positions, K their
// number); w is 0 … 1. The wall map follows.
void colour_weighting(AdjustTables& t, int c, double weight);

// focus_map of each LED of module (mx, my) := mean of the positive wall-map values within ± r;
// left as it was where there are none.
void build_focus_map(AdjustTables& t, int mx, int my, int radius);

struct BoardCorrection {
    int colour = 0;
    double nominal = 0.0;   // the board's nominal measured light
    double ref = 128.0;     // the level that maps to 128
    double factor = 1.0;
    int h = 0, q = 0, mx = 0, my = 0;
    bool polish = false;
    bool rescale_to_128 = true;        // "=>128": a polish run keeps ref instead of 128
    double polish_weight_percent = 100.0;
    int level_min = 0, level_max = 255;
};

// Smallest and largest relative deviation m ÷ nominal − 1 seen.
struct DeviationRange {
    double min = 0.0;
    double max = 0.0;
};

// Where each LED's deviation goes to be drawn (the deviation window).
using DeviationSink = std::function<void(int c, int h, int q, int i, int j, double deviation)>;

// New levels of the board's 600 LEDs of colour b.colour. A normal run pulls each LED's light
// toward the nominal; polish toward the local mean of the focus map. Each new level is
// clamped to the limits; an LED without a local mean keeps its level.
void correct_board(PixelTables& p, const AdjustTables& t, const BoardCorrection& b, DeviationRange& range,
                   const DeviationSink& sink = {});

}  // namespace tarvo
