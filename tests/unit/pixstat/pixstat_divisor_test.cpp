// The multiply-and-shift form of mode 5's division against true division, at
// every divisor that matters and at the numerators where a wrong multiplier
// would first show: just below and at each multiple of the divisor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "pixstat_divisor.h"

namespace {

TEST(pixstat_word_divisor, ExactForEveryDivisorAtEveryMultiple) {
  for (uint32_t d = 1; d <= 32769; ++d) {
    const pixstat::WordDivisor divisor = pixstat::make_word_divisor(static_cast<int32_t>(d));
    ASSERT_EQ(pixstat::divide_magnitude(divisor, 32768), 32768 / d) << "divisor " << d;
    for (uint32_t multiple = d; multiple <= 32768 + d; multiple += d) {
      for (uint32_t u : {multiple - 1, multiple}) {
        if (u > 32768) continue;
        ASSERT_EQ(pixstat::divide_magnitude(divisor, u), u / d) << "divisor " << d << " u " << u;
      }
    }
  }
}

TEST(pixstat_word_divisor, LargeAndSpecialDivisors) {
  struct Case {
    int32_t value;
    int32_t effective;
    int16_t negate;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{-1, -1, -1}, Case{INT_MIN, INT_MIN, -1},
                        Case{INT_MAX, INT_MAX, 0}, Case{40000, 40000, 0}}) {
    const pixstat::WordDivisor divisor = pixstat::make_word_divisor(c.value);
    EXPECT_EQ(divisor.value, c.effective) << c.value;
    EXPECT_EQ(divisor.negate, c.negate) << c.value;
    for (uint32_t u : {0u, 1u, 32767u, 32768u}) {
      const int64_t magnitude = c.effective < 0 ? -int64_t{c.effective} : c.effective;
      EXPECT_EQ(pixstat::divide_magnitude(divisor, u), static_cast<uint32_t>(u / magnitude))
          << c.value << " " << u;
    }
  }
}

TEST(pixstat_shading_divisor, CapsWhereEveryQuotientIsZero) {
  EXPECT_EQ(pixstat::make_shading_divisor(0).divisor, 1);
  EXPECT_EQ(pixstat::make_shading_divisor(-1000).divisor, 1000);
  EXPECT_TRUE(pixstat::make_shading_divisor(-1000).negative);
  EXPECT_EQ(pixstat::make_shading_divisor(INT_MIN).divisor, (1 << 23) - 1);
  EXPECT_EQ(pixstat::make_shading_divisor(INT_MAX).divisor, (1 << 23) - 1);
}

}  // namespace
