// The ring the scan fills and the twelve bytes of an answer.
#include "analog_board.h"
#include "sample_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarvo::sensord;

// Builds count consecutive four-channel scans, scan s holding s*10+c on channel c, so scans(2) is
// {0, 1, 2, 3, 10, 11, 12, 13} and every value tells its scan and channel.
std::vector<std::int16_t> scans(int count, int first = 0)
{
    std::vector<std::int16_t> out;
    for (int s = first; s < first + count; ++s) {
        for (int c = 0; c < 4; ++c) {
            out.push_back(static_cast<std::int16_t>(s * 10 + c));
        }
    }
    return out;
}

TEST(sample_ring, IndexIsTheLatestScansPlaceAndWrapsAt2048)
{
    struct Case {
        int scans;
        std::uint32_t index;
    };
    // The index is four times the number of scans before the latest, modulo 2048: 512 scans give
    // 511*4 = 2044, 513 give 2048 which wraps to 0, and 1000 give 3996 - 2048 = 1948.
    for (const Case c : {Case{1, 0}, Case{2, 4}, Case{512, 2044}, Case{513, 0}, Case{1000, (999 * 4) % 2048}}) {
        SampleRing ring;
        ring.add(scans(c.scans));
        EXPECT_EQ(ring.latest_index(), c.index) << c.scans << " scans";
    }
}

TEST(sample_ring, AnswerHoldsTheLatestCompleteScanLittleEndian)
{
    SampleRing ring;
    EXPECT_FALSE(ring.has_scan());
    ring.add(scans(1));
    ring.add(std::vector<std::int16_t>{-2, 0x1234, 7});  // a scan not yet complete
    ASSERT_TRUE(ring.has_scan());
    EXPECT_EQ(ring.latest_index(), 0U);
    const auto first = ring.answer();
    // Four values as low byte then high byte, then the 32-bit index 0 the same way.
    EXPECT_EQ(first, (std::array<std::uint8_t, 12>{0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0}));

    ring.add(std::vector<std::int16_t>{9});  // completes {-2, 0x1234, 7, 9}
    // -2 is 0xFFFE and 0x1234 is stored 0x34 0x12; the index is now 4, the second scan's place.
    EXPECT_EQ(ring.answer(), (std::array<std::uint8_t, 12>{0xFE, 0xFF, 0x34, 0x12, 7, 0, 9, 0, 4, 0, 0, 0}));

    ring.clear();
    EXPECT_FALSE(ring.has_scan());
}

TEST(to_twelve_bits, BoardsOfAnyResolutionGiveTwelveBitCounts)
{
    struct Case {
        std::uint32_t raw, largest;
        std::int16_t expected;
    };
    // 32768 of 65535 scales to 2048 and 16 of 65535 (0.9998 of a count) to 1, so results are not
    // truncated; a raw value above the largest stays at 4095 and a largest of 0 gives 0.
    for (const Case c : {Case{0, 4095, 0}, Case{4095, 4095, 4095}, Case{1234, 4095, 1234}, Case{65535, 65535, 4095},
                         Case{32768, 65535, 2048}, Case{16, 65535, 1}, Case{70000, 65535, 4095}, Case{5, 0, 0}}) {
        EXPECT_EQ(to_twelve_bits(c.raw, c.largest), c.expected) << c.raw << " of " << c.largest;
    }
}

}  // namespace
