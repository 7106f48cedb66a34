/*
 * Scalar element-by-element versions of the exports. Each loop runs from index 0 to count and
 * updates the caller's out-pointers in place; none of them resets those pointers first, so callers
 * must seed min, max, sum, hits, best and position. sum_pixel tracks the picture's extremes and
 * accumulates each difference above threshold, wrapping on overflow. search_max_pixel records
 * where each new largest difference occurs. universal applies one per-element operation chosen by
 * mode.
 */
#include "pixstat_reference.h"

namespace pixstat::reference {

namespace {

// Adding as unsigned makes overflow wrap in two's complement instead of being undefined; for
// example, INT32_MAX plus 1 gives INT32_MIN.
int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int32_t sum_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count, int32_t* min,
                  int32_t* max, int32_t threshold, int32_t* hits, int32_t* sum) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = picture[i];
    const int32_t r = reference[i];
    if (p > *max) *max = p;
    if (p < *min) *min = p;
    const int32_t d = p - r;
    if (d > threshold) {
      *sum = wrapping_sum(*sum, d);
      *hits = wrapping_sum(*hits, 1);
    }
  }
  return 0;
}

int32_t search_max_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count,
                         int32_t* best, int32_t* position) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t d = int32_t{picture[i]} - int32_t{reference[i]};
    // The strict comparison keeps the first index among equal maxima.
    if (d > *best) {
      *best = d;
      *position = i;
    }
  }
  return 0;
}

void dll_test(int32_t* first, int32_t* second) {
  *first = wrapping_sum(*first, 1);
  *second = wrapping_sum(*second, 2);
}

int32_t universal(uint32_t mode, uint8_t* bytes_a, uint8_t* bytes_b, int16_t* words,
                  int32_t count, int32_t value) {
  // A zero value becomes divisor 1, so modes 5 and 7 never divide by zero.
  const int32_t divisor = value == 0 ? 1 : value;
  for (int32_t i = 0; i < count; ++i) {
    switch (mode) {
      case 0:
        bytes_b[i] = bytes_a[i];
        break;
      case 1:
        words[i] = bytes_a[i];
        break;
      case 2:
        bytes_a[i] = static_cast<uint8_t>(value & 0xFF);
        break;
      case 3:
        words[i] = static_cast<int16_t>(bytes_a[i] + bytes_b[i]);
        break;
      case 4:
        words[i] = static_cast<int16_t>(bytes_a[i] - bytes_b[i]);
        break;
      case 5:
        bytes_a[i] = static_cast<uint8_t>(int32_t{words[i]} / divisor);
        break;
      case 6:
        if (bytes_b[i] > bytes_a[i]) bytes_a[i] = bytes_b[i];
        break;
      case 7: {
        // The signed difference is scaled by the word, then divided, then clamped to 0..255; for
        // example, a=200, b=100, w=3, value=2 gives 150.
        const int32_t q = (int32_t{bytes_a[i]} - int32_t{bytes_b[i]}) * words[i] / divisor;
        bytes_a[i] = static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
        break;
      }
      // An unknown mode returns during the first element and writes nothing.
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace pixstat::reference
