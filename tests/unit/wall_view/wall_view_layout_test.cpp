// The wall view's geometry, colours, shapes and labels.
#include "wall/wall_view_layout.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Builds a model with the given columns and rows and origin (0,0), plus the layout under test.
struct ViewRig {
    ViewRig(int columns, int rows) {
        model.wall.Xn = static_cast<std::int16_t>(columns);
        model.wall.Yn = static_cast<std::int16_t>(rows);
        model.wall.x0 = 0;
        model.wall.y0 = 0;
    }
    // Linear search that returns the first box at the given cell, or nullptr if there is none.
    const ViewBox* box_at(const ViewPicture& p, int x, int y) {
        for (const ViewBox& b : p.boxes)
            if (b.x == x && b.y == y) return &b;
        return nullptr;
    }
    WallModel model;
    WallViewLayout layout;
};

TEST(WallViewLayout, FirstSizeIsTheReferenceForGood) {
    ViewRig rig(12, 12);
    // 3000 split over 12 cells gives 250 per cell, and the picture is 3002, two more than 12 ×
    // 250. A later paint at 3002 keeps the 250 cells taken from the first size.
    ViewPicture p = rig.layout.paint(rig.model, 3000, 3000, "");
    EXPECT_EQ(p.cell_w, 250);
    EXPECT_EQ(p.cell_h, 250);
    EXPECT_EQ(p.width, 3002);
    EXPECT_EQ(p.height, 3002);
    // The box now measures 3002 x 3002; the cells keep their size.
    p = rig.layout.paint(rig.model, 3002, 3002, "");
    EXPECT_EQ(p.cell_w, 250);
    EXPECT_EQ(p.width, 3002);
}

TEST(WallViewLayout, GridLinesAlternateBelowOddRows) {
    ViewRig rig(4, 4);
    ViewPicture p = rig.layout.paint_modules(rig.model, 400, 400);
    // A 4×4 grid gives 8 lines. The first four are horizontal at steps of 100, and vertical lines
    // start at index 4. paint_modules draws no boxes.
    ASSERT_EQ(p.lines.size(), 8u);
    EXPECT_EQ(p.lines[0].colour, view_colour::kGridLine);
    EXPECT_EQ(p.lines[1].colour, view_colour::kOddGridLine);
    EXPECT_EQ(p.lines[1].y1, 100);
    EXPECT_EQ(p.lines[4].x1, 0);
    EXPECT_EQ(p.lines[5].x1, 100);
    EXPECT_TRUE(p.boxes.empty());
}

TEST(WallViewLayout, CellColoursFollowTheModuleState) {
    Cmodule m;
    // A module with version 0 counts as empty. Precedence runs disabled, then selected, then
    // current.
    EXPECT_EQ(cell_colour(m, false), view_colour::kEmpty);
    EXPECT_EQ(cell_colour(m, true), view_colour::kEmptyCurrent);
    m.version = 12;
    EXPECT_EQ(cell_colour(m, false), view_colour::kPresent);
    EXPECT_EQ(cell_colour(m, true), view_colour::kCurrent);
    m.selected = 1;
    EXPECT_EQ(cell_colour(m, true), view_colour::kSelected) << "selected beats current";
    m.disable_pc_to_dsp = 1;
    EXPECT_EQ(cell_colour(m, true), view_colour::kDisabled) << "disabled beats selected";
}

TEST(WallViewLayout, DoubleHeightBoxesAboveEmptyPositions) {
    ViewRig rig(3, 3);
    // Each cell is 100 here. A normal box is inset by 10 on each side (80 high). The tall box
    // spans two cells less the insets: 200 − 20 = 180.
    rig.model.modules.at(0, 0).version = 12;  // above an empty position: tall
    rig.model.modules.at(1, 0).version = 12;
    rig.model.modules.at(1, 1).version = 12;  // above an occupied one: normal
    rig.model.modules.at(2, 2).version = 12;  // last row: normal
    rig.model.cursor_x = 0;
    rig.model.cursor_y = 1;  // the empty lower half: still drawn as nothing
    ViewPicture p = rig.layout.paint(rig.model, 300, 300, "");

    const ViewBox* tall = rig.box_at(p, 0, 0);
    ASSERT_TRUE(tall);
    EXPECT_TRUE(tall->tall);
    EXPECT_DOUBLE_EQ(tall->height, 180.0);
    EXPECT_DOUBLE_EQ(tall->left, 10.0);
    EXPECT_DOUBLE_EQ(tall->width, 80.0);
    // The position covered by the tall box gets no box of its own, even under the cursor.
    EXPECT_EQ(rig.box_at(p, 0, 1), nullptr);
    for (auto [x, y] : {std::pair{1, 0}, std::pair{2, 2}}) {
        const ViewBox* normal = rig.box_at(p, x, y);
        ASSERT_TRUE(normal);
        EXPECT_FALSE(normal->tall) << x << "," << y;
    }
    // An empty position under an empty one: a black normal box.
    const ViewBox* empty = rig.box_at(p, 0, 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->colour, view_colour::kEmpty);
    EXPECT_DOUBLE_EQ(empty->height, 80.0);
}

TEST(WallViewLayout, LabelsOfTheConnectAndTemperatureStates) {
    ViewRig rig(31, 4);
    Cmodule& lettered = rig.model.modules.at(0, 0);
    lettered.version = 153;
    lettered.revision = 2;  // "3C"
    rig.model.modules.at(1, 0).version = 12;
    // A Connect label is the first character of the module's version string, so "3C" shows as "3".
    ViewPicture p = rig.layout.paint(rig.model, 3100, 400, kLabelConnect);
    ASSERT_EQ(p.labels.size(), 2u);
    EXPECT_EQ(p.labels[0].text, "3");
    EXPECT_EQ(p.labels[1].text, rig.model.modules.at(1, 0).version_str().substr(0, 1));

    auto read = [](int x, int, std::int16_t& reading) {
        reading = -6;
        return x == 0;
    };
    p = rig.layout.paint(rig.model, 3100, 400, kLabelTemperature, read);
    EXPECT_EQ(p.labels[0].text, "-03");
    EXPECT_EQ(p.labels[1].text, "??");
}

TEST(WallViewLayout, TemperatureLabels) {
    // The reading is halved and padded to two digits. The cases show halves going to the even
    // neighbour: 5 gives "02" and 7 gives "04".
    const std::pair<std::int16_t, const char*> cases[] = {{50, "25"}, {14, "07"}, {-6, "-03"}, {5, "02"}, {7, "04"},
                                                          {0, "00"}};
    for (auto [reading, label] : cases) EXPECT_EQ(temperature_label(reading), label) << reading;
}

TEST(WallViewLayout, TinyBoxNeverDividesByZero) {
    ViewRig rig(40, 30);
    // 10 pixels over 40 columns would round to 0, so cells are kept at least 1. A point past the
    // grid clamps to the last column and row, 39 and 29.
    ViewPicture p = rig.layout.paint(rig.model, 10, 10, "");
    EXPECT_EQ(p.cell_w, 1);
    EXPECT_EQ(p.cell_h, 1);
    int x = -1, y = -1;
    rig.layout.position_under(rig.model, 500, 500, x, y);
    EXPECT_EQ(x, 39);
    EXPECT_EQ(y, 29);
}

}  // namespace
}  // namespace tarvo
