#include "pixstat_divisor.h"

#include <bit>
#include <cmath>
#include <limits>

namespace pixstat {

namespace {

int32_t nonzero(int32_t value) { return value == 0 ? 1 : value; }

// |value| without overflow for INT32_MIN.
uint32_t magnitude_of(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  return value < 0 ? 0u - bits : bits;
}

}  // namespace

WordDivisor make_word_divisor(int32_t value) {
  WordDivisor divisor{};
  divisor.value = nonzero(value);
  divisor.negate = static_cast<int16_t>(divisor.value < 0 ? -1 : 0);
  // Beyond 32768 every quotient of a 16-bit word is 0, as it is for 32769.
  uint32_t d = magnitude_of(divisor.value);
  if (d > 32769u) {
    d = 32769u;
  }
  divisor.identity = d == 1u;
  if (divisor.identity) {
    return divisor;
  }
  const int l = static_cast<int>(std::bit_width(d - 1u));  // ceil(log2 d), 1..16
  const uint64_t scale = uint64_t{1} << (15 + l);
  divisor.magic = static_cast<uint16_t>((scale + d - 1u) / d);
  divisor.shift = l - 1;
  return divisor;
}

ShadingDivisor make_shading_divisor(int32_t value) {
  ShadingDivisor divisor{};
  divisor.value = nonzero(value);
  divisor.negative = divisor.value < 0;
  constexpr uint32_t kCap = (1u << 23) - 1u;  // above every |product|
  const uint32_t d = magnitude_of(divisor.value);
  divisor.divisor = static_cast<int32_t>(d < kCap ? d : kCap);
  // Rounded up whatever the caller's rounding mode: never below 1 / divisor,
  // at most two float steps above it.
  const auto estimate = static_cast<float>(1.0 / static_cast<double>(divisor.divisor));
  divisor.reciprocal = std::nextafter(estimate, std::numeric_limits<float>::infinity());
  return divisor;
}

}  // namespace pixstat
