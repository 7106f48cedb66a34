#pragma once
// The gamma curve plot of Picture_gamma as points: for every input level and colour one dot of
// the whole 11-bit curve scaled to the box and one of its low end at one box unit per table
// unit. Where colours meet, the later dot shows them merged; where all three meet it is black.
#include "wall/cmouseval.h"
#include "wall/gamma_tables.h"

#include <vector>

namespace tarvo {

struct PlotPoint {
    int x = 0;
    int y = 0;
    Rgb colour;
};

// The dots in drawing order (per input level: the scaled curve red, green, blue, then the low
// end red, green, blue), for a box `width` × `height` units and the wall's gain.
std::vector<PlotPoint> gamma_plot_points(const GammaTables& tables, double gain_factor, int width, int height);

}  // namespace tarvo
