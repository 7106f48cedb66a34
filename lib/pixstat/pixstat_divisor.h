// Per-call constants that turn the run-time divisors of universal modes 5 and 7
// into multiplications, so the loops stay vectorised and stay exact.
#ifndef PIXSTAT_DIVISOR_H
#define PIXSTAT_DIVISOR_H

#include <cstdint>

namespace pixstat {

// Mode 5: a signed 16-bit word divided by value, truncating toward zero.
// |word| <= 2^15, so with l = ceil(log2 d) the multiplier ceil(2^(15+l) / d)
// fits 16 bits and floor(|word| / d) == mulhi16(|word|, magic) >> shift.
struct WordDivisor {
  int32_t value;     // the divisor itself, 0 already taken as 1
  bool identity;     // |value| == 1: no division at all
  uint16_t magic;
  int shift;
  int16_t negate;    // -1 when value < 0, else 0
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

// floor(magnitude / d) as the vector loop computes it; magnitude <= 32768.
inline uint32_t divide_magnitude(const WordDivisor& divisor, uint32_t magnitude) {
  if (divisor.identity) {
    return magnitude;
  }
  return ((magnitude * divisor.magic) >> 16) >> divisor.shift;
}

}  // namespace pixstat

#endif
