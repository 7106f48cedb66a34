// Per-call constants that turn the run-time divisors of universal modes 5 and 7
// into multiplications, so the loops stay vectorised and stay exact.
#ifndef PIXSTAT_DIVISOR_H
#define PIXSTAT_DIVISOR_H

#include <cstdint>

namespace pixstat {

// Mode 5: a signed 16-bit word w divided by d = |value|, truncating toward
// zero, is floor(w * M / 2^p) + (w < 0) with M = floor(2^p / d) + 1 and the
// least p >= 16 for which (d - 2^p mod d) * 2^15 <= 2^p: that bound keeps
// every word from -2^15 to 2^15 - 1 exact, and M stays below 2^16. In a lane:
// an unsigned high multiply reads a negative word as w + 2^16 and so gives
// floor(w * M / 2^16) + M; subtracting M - 2^shift for those words and an
// arithmetic shift by p - 16 leave floor(w * M / 2^p) + 1. A negative divisor
// negates the quotient.
struct WordDivisor {
  int32_t value;            // the divisor itself, 0 already taken as 1
  bool identity;            // d == 1: no division at all
  bool negative;            // value < 0
  bool int8_quotients;      // every quotient lies in -128..127 (d >= 256)
  uint16_t multiplier;      // M
  uint16_t negative_fixup;  // M - 2^shift, subtracted where the word is negative
  int16_t shift;            // p - 16, 0..15
};

// Mode 7: a product of at most 255 * 32768 in magnitude divided by value. The
// loop works on n = product (or -product when value < 0) and the divisor
// |value|, capped where every quotient is 0 anyway so that 256 * divisor
// still fits 32 bits. A float reciprocal rounded up gives the quotient or one
// more; the sign of the remainder tells which.
struct ShadingDivisor {
  int32_t value;     // the divisor itself, 0 already taken as 1
  bool negative;     // value < 0: the loop divides the negated product
  int32_t divisor;   // min(|value|, 2^23 - 1)
  float reciprocal;  // 1 / divisor, rounded up
};

WordDivisor make_word_divisor(int32_t value);
ShadingDivisor make_shading_divisor(int32_t value);

// One word's quotient as the vector loop computes it, in a 16-bit lane.
inline int16_t divide_word(const WordDivisor& divisor, int16_t word) {
  int32_t quotient = word;
  if (!divisor.identity) {
    const auto bits = static_cast<uint16_t>(word);
    auto high = static_cast<uint16_t>((uint32_t{bits} * divisor.multiplier) >> 16);
    if (word < 0) {
      high = static_cast<uint16_t>(high - divisor.negative_fixup);
    }
    quotient = static_cast<int16_t>(high) >> divisor.shift;
  }
  return static_cast<int16_t>(divisor.negative ? -quotient : quotient);
}

}  // namespace pixstat

#endif
