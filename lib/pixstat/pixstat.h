/* Pixel statistics over camera pictures: the exports of libpixstat.so.
 *
 * Every function works only on the buffers and accumulators the caller passes;
 * the library keeps no state and allocates nothing, so calls may run on any
 * thread. Buffers may have any alignment; a count of 0 (or below) touches
 * nothing. Accumulators are never reset here: callers add up row after row.
 */
#ifndef PIXSTAT_H
#define PIXSTAT_H

#include <stdint.h>

#if defined(__GNUC__)
#define PIXSTAT_API __attribute__((visibility("default")))
#else
#define PIXSTAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Over count pixels: keeps the smallest and largest picture value in *min and
 * *max, and for every difference picture - reference strictly above threshold
 * adds the difference to *sum and 1 to *hits. Returns 0. */
PIXSTAT_API int32_t sum_pixel(const uint8_t* picture, const uint8_t* reference, int32_t count,
                              int32_t* min, int32_t* max, int32_t threshold, int32_t* hits,
                              int32_t* sum);

/* Stores in *best every difference picture - reference strictly above it and
 * in *position its index within this call; ties keep the earlier index and
 * *position is written only for a new maximum. Returns 0. */
PIXSTAT_API int32_t search_max_pixel(const uint8_t* picture, const uint8_t* reference,
                                     int32_t count, int32_t* best, int32_t* position);

/* Does nothing; returns 0. */
PIXSTAT_API int32_t nop(void);

/* Adds 1 to *first and 2 to *second: proves the library can be called. */
PIXSTAT_API void dll_test(int32_t* first, int32_t* second);

/* One element-wise operation over count elements, chosen by mode:
 *   0 bytes_b = bytes_a            4 words = bytes_a - bytes_b
 *   1 words = bytes_a              5 bytes_a = low 8 bits of words / value
 *   2 bytes_a = value (low 8 bits) 6 bytes_a = max(bytes_a, bytes_b)
 *   3 words = bytes_a + bytes_b    7 bytes_a = clamp((bytes_a - bytes_b) * words / value, 0, 255)
 * Divisions truncate toward zero; a divisor of 0 is taken as 1. Modes above 7
 * do nothing. The result carries no meaning (0). */
PIXSTAT_API int32_t universal(uint32_t mode, uint8_t* bytes_a, uint8_t* bytes_b, int16_t* words,
                              int32_t count, int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* PIXSTAT_H */
