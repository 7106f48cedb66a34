// The shading table: gains, the correction and the file in both documented lengths.
#include "pixeladjust/shading.h"
#include "pixstat_api.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Shading, GainsFromDifferencesAboveTwenty)
{
    // Pixel 0: d = 21; pixel 1: d = 147; the mean over them is 84. Pixel 2: d = 20 keeps 1000.
    Picture collected = blank_picture();
    std::vector<std::uint8_t> black(kPictureBytes, 0);
    std::vector<std::int16_t> gain(kPictureBytes, 0);
    collected[0] = 31, black[0] = 10;
    collected[1] = 157, black[1] = 10;
    collected[2] = 30, black[2] = 10;
    compute_shading_gains(collected, black, gain);
    EXPECT_EQ(gain[0], 4000);
    EXPECT_EQ(gain[1], 571);  // 84000 / 147 = 571.4
    EXPECT_EQ(gain[2], 1000);
    EXPECT_EQ(gain[3], 1000);

    // Nothing above 20: every gain 1000.
    std::fill(collected.begin(), collected.end(), 5);
    compute_shading_gains(collected, black, gain);
    EXPECT_EQ(*std::min_element(gain.begin(), gain.end()), 1000);
    EXPECT_EQ(*std::max_element(gain.begin(), gain.end()), 1000);
}

TEST(Shading, CorrectionMapsThroughBlackAndGain)
{
    const PixstatApi pixstat = testing::linked_pixstat();
    ShadingTables t;
    Picture p = blank_picture();
    p[0] = 60, p[1] = 80, p[2] = 5, p[3] = 77;
    t.black[0] = t.black[1] = t.black[2] = 10;
    t.gain[0] = t.gain[1] = t.gain[2] = 4000;
    // Mode 7 gives (picture − black) × gain / 1000, clamped to 0..255: (60 − 10) × 4 = 200, and
    // (80 − 10) × 4 = 280 is clamped to 255.
    pixstat.universal(7, p.data(), t.black.data(), t.gain.data(), kPictureBytes, 1000);
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 0);   // below its black level
    EXPECT_EQ(p[3], 77);  // fresh tables change nothing
}

TEST(Shading, FileBytesAndTheLengthsAReaderTakes)
{
    ShadingTables t;
    t.black[0] = 9;
    t.gain[0] = 1500;
    t.gain[5] = -2;
    // Three bytes per pixel, black then a little-endian gain, so 1500 = 0x05DC becomes DC 05. One
    // trailing zero byte makes 3 × kPictureBytes + 1 = 1,244,161.
    const auto bytes = shading_to_bytes(t);
    ASSERT_EQ(bytes.size(), 1'244'161U);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[1], 0xDC);
    EXPECT_EQ(bytes[2], 0x05);
    EXPECT_EQ(bytes.back(), 0);

    // The reader takes either length, with or without the trailing byte.
    for (const std::size_t length : {std::size_t{1'244'160}, std::size_t{1'244'161}}) {
        ShadingTables read;
        std::string error;
        std::vector<std::uint8_t> b(bytes.begin(), bytes.begin() + static_cast<long>(length));
        // Bytes 22 and 23 hold pixel 7's gain.
        b[3 * 7 + 1] = 0, b[3 * 7 + 2] = 0;  // a gain of 0 reads as 1000
        ASSERT_TRUE(shading_from_bytes(b, read, error)) << length;
        EXPECT_EQ(read.black[0], 9);
        EXPECT_EQ(read.gain[0], 1500);
        EXPECT_EQ(read.gain[5], -2);
        EXPECT_EQ(read.gain[7], 1000);
    }
    // Any other length fails with a message and leaves the tables as they were, which the preset
    // black value of 77 shows.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1'244'159}, std::size_t{1'244'162}}) {
        ShadingTables read;
        read.black[0] = 77;
        std::string error;
        EXPECT_FALSE(shading_from_bytes(std::vector<std::uint8_t>(length, 1), read, error)) << length;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read.black[0], 77);
    }
}

}  // namespace
}  // namespace tarvo
