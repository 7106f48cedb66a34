// The multiply-and-shift form of mode 5's division against true division, at
// every divisor that matters, of either sign, and at the words where a wrong
// multiplier would first show: around each multiple of the divisor, of either
// sign, and the ends of the 16-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "pixstat_divisor.h"

namespace {

int16_t true_quotient(int32_t word, int32_t value) {
  return static_cast<int16_t>(static_cast<int64_t>(word) / value);
}

TEST(pixstat_word_divisor, ExactForEveryDivisorAroundEveryMultiple) {
  for (int32_t d = 1; d <= 32769; ++d) {
    for (int32_t value : {d, -d}) {
      const pixstat::WordDivisor divisor = pixstat::make_word_divisor(value);
      if (divisor.int8_quotients) {  // the loop packs these with signed saturation
        ASSERT_GE(true_quotient(INT16_MIN, d), -128) << "divisor " << value;
        ASSERT_LE(true_quotient(INT16_MAX, d), 127) << "divisor " << value;
      }
      for (int32_t w : {INT16_MIN, INT16_MAX}) {
        ASSERT_EQ(pixstat::divide_word(divisor, static_cast<int16_t>(w)), true_quotient(w, value))
            << "divisor " << value << " word " << w;
      }
      for (int32_t multiple = d; multiple <= 32768 + d; multiple += d) {
        for (int32_t u : {multiple - 1, multiple, multiple + 1}) {
          for (int32_t w : {u, -u}) {
            if (w < INT16_MIN || w > INT16_MAX) continue;
            ASSERT_EQ(pixstat::divide_word(divisor, static_cast<int16_t>(w)),
                      true_quotient(w, value))
                << "divisor " << value << " word " << w;
          }
        }
      }
    }
  }
}

TEST(pixstat_word_divisor, LargeAndSpecialDivisors) {
  struct Case {
    int32_t value;
    int32_t effective;
  };
  for (const Case& c : {Case{0, 1}, Case{-1, -1}, Case{INT_MIN, INT_MIN}, Case{INT_MAX, INT_MAX},
                        Case{40000, 40000}, Case{-40000, -40000}}) {
    const pixstat::WordDivisor divisor = pixstat::make_word_divisor(c.value);
    EXPECT_EQ(divisor.value, c.effective) << c.value;
    EXPECT_EQ(divisor.negative, c.effective < 0) << c.value;
    for (int32_t w : {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX}) {
      EXPECT_EQ(pixstat::divide_word(divisor, static_cast<int16_t>(w)),
                true_quotient(w, c.effective))
          << c.value << " " << w;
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
