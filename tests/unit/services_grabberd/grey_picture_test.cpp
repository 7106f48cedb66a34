// Device frames become the grabber's picture: 720 x 576 grey, bottom line first, scaled.
#include "fake_video_device.h"
#include "grey_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarvo::grabberd;
using tarvo::grabberd::testing::make_frame;

// Varies along both axes, so a flip or a shift changes many pixels. The mask wraps at 256: (100,
// 50) gives 850 & 0xFF = 82.
std::uint8_t scene(int x, int y)
{
    return static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
}

// Screen line y of the picture lies in buffer line 575 - y.
std::uint8_t at(const std::vector<std::uint8_t>& picture, int x, int y)
{
    return picture[static_cast<std::size_t>((picture_height - 1 - y) * picture_width + x)];
}

Frame frame_of(PixelFormat f, int width, int height, const std::vector<std::uint8_t>& bytes, int padding = 0)
{
    // The stride matches `make_frame`'s layout, padding included, so `convert` sees the same
    // `bytes_per_line` the bytes were built with.
    return {f, width, height, width * tarvo::grabberd::testing::bytes_per_pixel_on_line(f) + padding, bytes};
}

class every_luma_layout : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(every_luma_layout, FullSizeFrameIsItsLuminanceUpsideDown)
{
    const PixelFormat f = GetParam();
    // The 16 padding bytes per line make the test fail unless `convert` steps lines by
    // `bytes_per_line` rather than by width.
    const auto bytes = make_frame(f, picture_width, picture_height, scene, 16);
    std::vector<std::uint8_t> picture(picture_bytes, 0);
    GreyPicture grey;
    ASSERT_TRUE(grey.convert(frame_of(f, picture_width, picture_height, bytes, 16), picture.data()));
    // Counting mismatches reports a single number instead of one failure per pixel of 414720.
    int wrong = 0;
    for (int y = 0; y < picture_height; ++y) {
        for (int x = 0; x < picture_width; ++x) {
            wrong += at(picture, x, y) != scene(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(formats, every_luma_layout,
                         ::testing::Values(PixelFormat::grey, PixelFormat::yuyv, PixelFormat::yvyu, PixelFormat::uyvy,
                                           PixelFormat::vyuy, PixelFormat::nv12, PixelFormat::nv21,
                                           PixelFormat::yuv420, PixelFormat::yvu420));

// 25 is what either rounding or truncating 25.25 gives, so this test holds for both.
TEST(grey_picture, LargerFrameAveragesTheBlockEachPixelCovers)
{
    // 1440 x 1152: every picture pixel covers a 2 x 2 block of 10, 20, 30, 41 (mean 25.25).
    const auto bytes = make_frame(PixelFormat::grey, 1440, 1152, [](int x, int y) {
        return static_cast<std::uint8_t>(y % 2 == 0 ? (x % 2 == 0 ? 10 : 20) : (x % 2 == 0 ? 30 : 41));
    });
    std::vector<std::uint8_t> picture(picture_bytes, 0);
    GreyPicture grey;
    ASSERT_TRUE(grey.convert(frame_of(PixelFormat::grey, 1440, 1152, bytes), picture.data()));
    EXPECT_EQ(at(picture, 0, 0), 25);
    EXPECT_EQ(at(picture, 719, 575), 25);
    EXPECT_EQ(at(picture, 300, 200), 25);
}

TEST(grey_picture, SmallerFrameIsStretchedKeepingTopAndLeft)
{
    // 640 x 480 YUYV: the left column and the top line are the frame's, the bottom right its last pixel.
    const auto luma = [](int x, int y) { return static_cast<std::uint8_t>(y == 0 ? 200 : x == 639 ? 99 : 50); };
    const auto bytes = make_frame(PixelFormat::yuyv, 640, 480, luma);
    std::vector<std::uint8_t> picture(picture_bytes, 0);
    GreyPicture grey;
    ASSERT_TRUE(grey.convert(frame_of(PixelFormat::yuyv, 640, 480, bytes), picture.data()));
    EXPECT_EQ(at(picture, 0, 0), 200);
    EXPECT_EQ(at(picture, 719, 0), 200);
    EXPECT_EQ(at(picture, 0, 575), 50);
    EXPECT_EQ(at(picture, 719, 575), 99);
    // Picture line y shows frame line y * 480 / 576, dropping the fraction: 1 -> 0, 2 -> 1.
    EXPECT_EQ(at(picture, 0, 1), 200);
    EXPECT_EQ(at(picture, 0, 2), 50);
}

TEST(grey_picture, RejectsWhatCannotBeAPicture)
{
    GreyPicture grey;
    // Filled with 7 so any write by a rejected frame shows up.
    std::vector<std::uint8_t> picture(picture_bytes, 7);
    const auto full = make_frame(PixelFormat::grey, picture_width, picture_height, scene);
    const std::vector<std::uint8_t> short_bytes(full.begin(), full.end() - 1);
    EXPECT_FALSE(grey.convert(frame_of(PixelFormat::grey, picture_width, picture_height, short_bytes), picture.data()))
        << "a frame one byte short";
    EXPECT_FALSE(grey.convert(frame_of(PixelFormat::other, picture_width, picture_height, full), picture.data()))
        << "a format without a luminance plane";
    Frame narrow = frame_of(PixelFormat::yuyv, picture_width, picture_height, full);
    narrow.bytes_per_line = picture_width;  // half of what YUYV needs
    EXPECT_FALSE(grey.convert(narrow, picture.data()));
    // Only the first byte is checked.
    EXPECT_EQ(picture.front(), 7) << "a rejected frame leaves the picture as it was";
}

// The second frame has a different size, so `convert` must derive its scaling from each frame. Its
// left half (0) and right half (250) then land at the picture's left and right edges.
TEST(grey_picture, ScalingFollowsAChangeOfFrameSize)
{
    GreyPicture grey;
    std::vector<std::uint8_t> picture(picture_bytes, 0);
    const auto dark = make_frame(PixelFormat::grey, 360, 288, [](int, int) { return std::uint8_t{10}; });
    ASSERT_TRUE(grey.convert(frame_of(PixelFormat::grey, 360, 288, dark), picture.data()));
    const auto bright = make_frame(PixelFormat::grey, 1280, 720, [](int x, int) { return static_cast<std::uint8_t>(x < 640 ? 0 : 250); });
    ASSERT_TRUE(grey.convert(frame_of(PixelFormat::grey, 1280, 720, bright), picture.data()));
    EXPECT_EQ(at(picture, 0, 0), 0);
    EXPECT_EQ(at(picture, 719, 575), 250);
}

}  // namespace
