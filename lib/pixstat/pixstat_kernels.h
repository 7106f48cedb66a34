// The per-pixel loops behind the exports, vectorised for each CPU target and
// dispatched at run time. Counts are element counts; callers pass no negatives.
#ifndef PIXSTAT_KERNELS_H
#define PIXSTAT_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "pixstat_divisor.h"

namespace pixstat {

// What one sum_pixel pass found; the export merges it into the caller's
// accumulators.
struct SumTotals {
  uint8_t min = 255;
  uint8_t max = 0;
  uint64_t hits = 0;
  int64_t sum = 0;
};

SumTotals sum_pixel_pass(const uint8_t* picture, const uint8_t* reference, size_t count,
                         int32_t threshold);

// Raises best to every greater difference in turn; returns the index of the
// last raise, or -1 when best was never exceeded.
int64_t search_max_pass(const uint8_t* picture, const uint8_t* reference, size_t count,
                        int32_t& best);

void widen_bytes(const uint8_t* bytes, int16_t* words, size_t count);
void add_bytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words, size_t count);
void subtract_bytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words,
                    size_t count);
void divide_words(const int16_t* words, uint8_t* bytes, size_t count,
                  const WordDivisor& divisor);
void max_bytes(uint8_t* bytes_a, const uint8_t* bytes_b, size_t count);
void shade_bytes(uint8_t* bytes_a, const uint8_t* bytes_b, const int16_t* words, size_t count,
                 const ShadingDivisor& divisor);

// The Highway target (HWY_AVX2, ...) the dispatcher picks now; lets tests prove
// that each target really ran.
int64_t dispatched_target();

}  // namespace pixstat

#endif
