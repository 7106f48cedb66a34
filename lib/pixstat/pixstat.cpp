// The five exports: argument handling and merging into the caller's
// accumulators. The loops themselves live in pixstat_kernels.cpp.
#include "pixstat.h"

#include <cstring>

#include "pixstat_divisor.h"
#include "pixstat_kernels.h"

namespace {

// Negative counts have no meaning; they process nothing rather than everything.
size_t element_count(int32_t count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// The caller's 32-bit accumulators wrap as the original's did, without
// signed-overflow trouble here.
void add_wrapping(int32_t* accumulator, int64_t amount) {
  *accumulator = static_cast<int32_t>(static_cast<uint32_t>(*accumulator) +
                                      static_cast<uint32_t>(amount));
}

// The values match the mode numbers in the table in pixstat.h; `universal` switches on them.
enum UniversalMode : uint32_t {
  kCopy = 0,
  kWiden = 1,
  kFill = 2,
  kAdd = 3,
  kSubtract = 4,
  kDivide = 5,
  kMaximum = 6,
  kShade = 7,
};

}  // namespace

extern "C" {

// A count of 0 or less returns before any accumulator is read or written.
int32_t sum_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count, int32_t* min,
                  int32_t* max, int32_t threshold, int32_t* hits, int32_t* sum) {
  const size_t n = element_count(count);
  if (n == 0) {
    return 0;
  }
  const pixstat::SumTotals totals = pixstat::sum_pixel_pass(picture, reference, n, threshold);
  // Only a more extreme value replaces the caller's bound; for example, a *max of 200 stays 200
  // when this pass peaks at 180.
  if (totals.max > *max) *max = totals.max;
  if (totals.min < *min) *min = totals.min;
  // The pass totals are 64-bit and are folded into the caller's 32-bit counters with wrapping.
  add_wrapping(hits, static_cast<int64_t>(totals.hits));
  add_wrapping(sum, totals.sum);
  return 0;
}

int32_t search_max_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count,
                         int32_t* best, int32_t* position) {
  const size_t n = element_count(count);
  if (n == 0) {
    return 0;
  }
  // The search starts from the caller's best, so only a difference strictly above it counts; a
  // negative `found` means nothing beat it, and then neither output is written.
  int32_t greatest = *best;
  const int64_t found = pixstat::search_max_pass(picture, reference, n, greatest);
  if (found >= 0) {
    *best = greatest;
    *position = static_cast<int32_t>(found);
  }
  return 0;
}

int32_t nop(void) { return 0; }

void dll_test(int32_t* first, int32_t* second) {
  add_wrapping(first, 1);
  add_wrapping(second, 2);
}

int32_t universal(uint32_t mode, uint8_t* bytes_a, uint8_t* bytes_b, int16_t* words,
                  int32_t count, int32_t value) {
  const size_t n = element_count(count);
  if (n == 0) {
    return 0;
  }
  switch (mode) {
    case kCopy:
      // memmove tolerates overlapping buffers.
      std::memmove(bytes_b, bytes_a, n);
      break;
    case kWiden:
      pixstat::widen_bytes(bytes_a, words, n);
      break;
    case kFill:
      // Only the low byte of value is used; for example, 0x1FF and -1 both fill with 255.
      std::memset(bytes_a, static_cast<int>(static_cast<uint32_t>(value) & 0xFFu), n);
      break;
    case kAdd:
      pixstat::add_bytes(bytes_a, bytes_b, words, n);
      break;
    case kSubtract:
      pixstat::subtract_bytes(bytes_a, bytes_b, words, n);
      break;
    case kDivide:
      // The divisor constants are built once per call, and a value of 0 is taken as 1.
      pixstat::divide_words(words, bytes_a, n, pixstat::make_word_divisor(value));
      break;
    case kMaximum:
      pixstat::max_bytes(bytes_a, bytes_b, n);
      break;
    case kShade:
      pixstat::shade_bytes(bytes_a, bytes_b, words, n, pixstat::make_shading_divisor(value));
      break;
    default:
      break;  // unknown modes do nothing
  }
  return 0;
}

}  // extern "C"
