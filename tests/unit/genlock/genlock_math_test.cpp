// The genlock arithmetic against the worked numbers: frequencies from counter sums, the
// wanted relation, the phase, and the texts they are logged in.
#include "climate/number_text.h"
#include "genlock/genlock.h"
#include "genlock/genlock_math.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(GenlockMath, FrequenciesFromCounterSums) {
    const double sig = frequency_from_counts(3, 20733);
    const double disp = frequency_from_counts(3, 3456);
    EXPECT_NEAR(sig, 50.003, 0.0005);
    EXPECT_NEAR(disp, 299.976, 0.0005);
    EXPECT_EQ(format_fixed(sig, 2, 3), "50.003");
    EXPECT_EQ(format_fixed(disp, 3, 2), "299.98");
    EXPECT_EQ(format_fixed(disp / sig, 1, 4), "5.9991");
    EXPECT_EQ(genlock_label(sig, disp), "50.0/300.0Hz");
    EXPECT_NEAR(frequency_from_counts(1, 1152), 299.98, 0.005);
    EXPECT_EQ(frequency_from_counts(3, 0), 0.0);
}

TEST(GenlockMath, SoundDisplayCountsAndWantedRelation) {
    // Only counts strictly between 1000 and 1400 are sound, i.e. about 345.2 Hz down to 247.0 Hz
    // for one read.
    EXPECT_FALSE(display_count_sound(1000));
    EXPECT_TRUE(display_count_sound(1001));
    EXPECT_TRUE(display_count_sound(1399));
    EXPECT_FALSE(display_count_sound(1400));
    EXPECT_NEAR(frequency_from_counts(1, 1001), 345.2, 0.05);
    EXPECT_NEAR(frequency_from_counts(1, 1399), 247.0, 0.05);
    // The wanted relation is 6 up to and including 55 Hz and 5 above it.
    EXPECT_EQ(wanted_relation(50.0), 6.0);
    EXPECT_EQ(wanted_relation(55.0), 6.0);
    EXPECT_EQ(wanted_relation(55.1), 5.0);
}

TEST(GenlockMath, PhaseWithinTheDisplayPeriod) {
    // For this period, counts 0 to 1152 map linearly onto -50..+50 %; 300 gives -50 + 300 * 100 /
    // 1152 = -23.96, rounded to -24.
    EXPECT_EQ(phase_percent(0, 23040), -50);
    EXPECT_EQ(phase_percent(23040 / 40, 23040), 0);  // 20 b = S / 2
    EXPECT_EQ(phase_percent(1152, 23040), 50);
    EXPECT_EQ(phase_percent(300, 23040), -24);       // -23.96
}

TEST(GenlockMath, ParameterBlockFollowsTheOptionBits) {
    const struct {
        std::int32_t options;
        std::array<std::int32_t, 4> block;
    } cases[] = {
        {0, {300, 100, 190, 0}},
        {1, {300, 100, 190, 1}},
        {2, {300, 0, 190, 0}},
        {3, {300, 0, 190, 1}},
    };
    // Bit 0 sets the fourth entry and bit 1 turns the 100 in the second entry into 0; the setting
    // and the 190 stay as they are.
    for (const auto& c : cases) EXPECT_EQ(genlock_block(300, c.options), c.block) << c.options;
}

}  // namespace
}  // namespace tarvo
