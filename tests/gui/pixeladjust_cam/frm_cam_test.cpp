// frm_cam as drawn: a picture with known grey levels shown through both palettes, the right
// way up, with a measurement outline.
#include "gui_rig.h"

#include "pixeladjust/camera.h"
#include "pixeladjust/frm_cam.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A picture whose screen row y holds level (y × 255) ÷ 575 in its left half; a bright square
// at the top left corner.
Picture test_picture()
{
    Picture p = blank_picture();
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth / 2; ++x) p[picture_index(x, y)] = static_cast<std::uint8_t>(y * 255 / 575);
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 40; ++x) p[picture_index(x, y)] = 240;
    return p;
}

TEST(FrmCam, ShowsThePictureUprightThroughItsPalette)
{
    testing::gui_application();
    FrmCam window;
    PictureInfo info;
    fill_palette("", info);
    const Picture picture = test_picture();
    ASSERT_TRUE(window.show_picture(picture.data(), info));
    window.draw_outline(100, 100, 140, 130, 0, 150, 0);
    const QImage shown = window.grab().toImage();
    testing::save_screenshot(window, "frm_cam");
    // Top line: level 0, grey; screen row 300 (level 133): green; row 500 (level 221): red.
    EXPECT_EQ(shown.pixelColor(200, 0), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(200, 60), QColor(26, 26, 26));
    EXPECT_EQ(shown.pixelColor(200, 300), QColor(0, 133, 0));
    EXPECT_EQ(shown.pixelColor(200, 500), QColor(221, 0, 0));
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(240, 0, 0));  // the square, at the top
    EXPECT_EQ(shown.pixelColor(100, 115), QColor(0, 150, 0));  // the outline
    EXPECT_EQ(shown.pixelColor(600, 300), QColor(0, 0, 0));

    fill_palette("SHARP", info);
    ASSERT_TRUE(window.show_picture(picture.data(), info));
    const QImage sharp = window.grab().toImage();
    testing::save_screenshot(window, "frm_cam_sharp");
    EXPECT_EQ(sharp.pixelColor(200, 300), QColor(44, 44, 44));   // 133: a third
    EXPECT_EQ(sharp.pixelColor(200, 400), QColor(59, 131, 59));  // 177: green (177 − 150) × 3 + 50
    EXPECT_EQ(sharp.pixelColor(20, 20), QColor(240, 0, 0));
    EXPECT_EQ(sharp.pixelColor(100, 115), sharp.pixelColor(99, 115));  // outlines went with the old picture
}

}  // namespace
}  // namespace tarvo
