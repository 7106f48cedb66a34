// The gamma curve plot: where the colours meet, merged colours and black, as dots and as pixels.
#include "wall/gamma.h"
#include "wall/gamma_plot.h"
#include "wall/gamma_plot_widget.h"

#include <QApplication>
#include <QImage>

#include <optional>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The colour the last dot at (x, y) leaves, or none.
std::optional<Rgb> last_at(const std::vector<PlotPoint>& points, int x, int y) {
    std::optional<Rgb> colour;
    for (const auto& p : points)
        if (p.x == x && p.y == y) colour = p.colour;
    return colour;
}

GammaTables tables(std::array<int, 3> levels) {
    GammaInputs in;
    in.level_percent = levels;
    GammaTables t;
    compute_gamma_tables(in, t);
    return t;
}

TEST(GammaPlot, EqualColoursAreDrawnBlackTwoEqualOnesMerged) {
    struct Case {
        std::array<int, 3> levels;
        Rgb scaled_top;  // the colour left where the curves end (input 255)
    };
    for (auto c : {Case{{100, 100, 100}, Rgb{0, 0, 0}},          // all three meet: black
                   Case{{100, 100, 50}, Rgb{255, 255, 0}},        // red and green: yellow
                   Case{{50, 100, 100}, Rgb{20, 255, 255}},       // green and blue
                   Case{{100, 50, 100}, Rgb{255, 20, 255}}}) {    // red and blue
        const auto t = tables(c.levels);
        const auto points = gamma_plot_points(t, 1.0, 262, 206);
        ASSERT_EQ(points.size(), 256u * 6u);
        // Input 255: x = 256; M = 150 makes a level of 100 reach the top of the box (y = 0).
        const auto top = last_at(points, 256, 0);
        ASSERT_TRUE(top.has_value());
        EXPECT_EQ(*top, c.scaled_top) << c.levels[0] << " " << c.levels[1] << " " << c.levels[2];
    }
    // The low end at one unit per table unit: input 0 of a lift-free table sits 10 above the bottom.
    const auto points = gamma_plot_points(tables({100, 100, 100}), 1.0, 262, 206);
    EXPECT_EQ(last_at(points, 0, 190), (Rgb{0, 0, 0}));
}

TEST(GammaPlot, WidgetPaintsTheDotsOnAClearedBox) {
    int argc = 1;
    char name[] = "gamma_plot_test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    WallModel model;
    compute_gamma_tables(GammaInputs{}, model.gamma);  // all three colours equal
    GammaPlotWidget widget(model);
    widget.resize(262, 206);
    EXPECT_EQ(widget.objectName(), "Picture_gamma");
    QImage image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(256, 0), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(128, 100), QColor(255, 255, 255));  // between the curves: cleared

    model.gamma = tables({100, 100, 50});
    image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(256, 0), QColor(255, 255, 0));
}

}  // namespace
}  // namespace tarvo
