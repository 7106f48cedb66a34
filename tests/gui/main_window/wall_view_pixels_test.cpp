// The wall view as painted: cell colours read back from its picture.
#include "gui_rig.h"

#include "wall/wall_view.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

QColor pixel_at_centre(const QImage& image, const ViewPicture& p, int x, int y) {
    for (const ViewBox& b : p.boxes)
        if (b.x == x && b.y == y)
            return image.pixelColor(static_cast<int>(b.left + b.width / 2), static_cast<int>(b.top + b.height / 2));
    return {};
}

TEST(WallViewPixels, CellsShowTheModuleStates) {
    testing::gui_application();
    WallModel model;
    model.wall.Xn = 6;
    model.wall.Yn = 4;
    model.wall.x0 = 0;
    model.wall.y0 = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) model.modules.at(x, y).version = 12;
    model.modules.at(3, 0).version = 0;  // top row: drawn as an empty box
    model.modules.at(5, 2).version = 0;  // leaves (5, 1) tall
    model.modules.at(1, 1).selected = 1;
    model.modules.at(2, 1).disable_pc_to_dsp = 1;
    model.cursor_x = 0;
    model.cursor_y = 0;

    WallView view(model);
    view.resize(600, 400);
    view.picture1_paint2(kLabelConnect);
    const QImage image = view.grab().toImage();
    const ViewPicture& p = view.picture();
    ASSERT_EQ(image.width(), 602);
    ASSERT_EQ(image.height(), 402);

    EXPECT_EQ(pixel_at_centre(image, p, 0, 0), QColor(120, 255, 120));
    EXPECT_EQ(pixel_at_centre(image, p, 3, 1), QColor(200, 200, 200));
    EXPECT_EQ(pixel_at_centre(image, p, 1, 1), QColor(255, 255, 100));
    EXPECT_EQ(pixel_at_centre(image, p, 2, 1), QColor(110, 110, 50));
    EXPECT_EQ(pixel_at_centre(image, p, 3, 0), QColor(0, 0, 0));
    // The tall box covers the empty cell below it.
    EXPECT_EQ(image.pixelColor(5 * 100 + 50, 2 * 100 + 50), QColor(200, 200, 200));
    // The grid line under row 1 is grey, under row 0 black.
    EXPECT_EQ(image.pixelColor(5, 100), QColor(150, 150, 150));
    EXPECT_EQ(image.pixelColor(5, 200), QColor(0, 0, 0));
    testing::save_screenshot(view, "wall_view");
}

}  // namespace
}  // namespace tarvo
