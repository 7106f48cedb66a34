#include "pixstat_divisor.h"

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
  divisor.negative = divisor.value < 0;
  // Beyond 32768 every quotient of a 16-bit word is 0, as it is for 32769.
  uint32_t d = magnitude_of(divisor.value);
  if (d > 32769u) {
    d = 32769u;
  }
  divisor.identity = d == 1u;
  if (divisor.identity) {
    return divisor;
  }
  // p = 15 + ceil(log2 d) always meets the bound, so the search ends by 31.
  int p = 16;
  while ((uint64_t{d} - (uint64_t{1} << p) % d) << 15 > uint64_t{1} << p) {
    ++p;
  }
  const uint64_t multiplier = (uint64_t{1} << p) / d + 1u;  // below 2^16
  divisor.multiplier = static_cast<uint16_t>(multiplier);
  divisor.shift = static_cast<int16_t>(p - 16);
  divisor.negative_fixup = static_cast<uint16_t>(multiplier - (uint64_t{1} << divisor.shift));
  divisor.int8_quotients = d >= 256u;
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
