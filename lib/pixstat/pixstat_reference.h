// A plain element-by-element rendering of the five exports, written straight
// from their definitions. Tests compare the library with it; benchmarks time
// it as the scalar baseline (built without auto-vectorisation).
#ifndef PIXSTAT_REFERENCE_H
#define PIXSTAT_REFERENCE_H

#include <cstdint>

namespace pixstat::reference {

int32_t sum_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count, int32_t* min,
                  int32_t* max, int32_t threshold, int32_t* hits, int32_t* sum);
int32_t search_max_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count,
                         int32_t* best, int32_t* position);
void dll_test(int32_t* first, int32_t* second);
int32_t universal(uint32_t mode, uint8_t* bytes_a, uint8_t* bytes_b, int16_t* words,
                  int32_t count, int32_t value);

}  // namespace pixstat::reference

#endif
