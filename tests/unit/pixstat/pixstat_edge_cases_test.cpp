// The documented cases, run against the library and the scalar reference alike
// (the reference is what the random tests trust).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pixstat.h"
#include "pixstat_reference.h"

namespace {

// Bundles one set of function pointers so each case table runs unchanged against both the library
// and the reference.
struct Implementation {
  std::string name;
  decltype(&::sum_pixel) sum_pixel;
  decltype(&::search_max_pixel) search_max_pixel;
  decltype(&::dll_test) dll_test;
  decltype(&::universal) universal;
};

const Implementation kLibrary{"library", ::sum_pixel, ::search_max_pixel, ::dll_test,
                              ::universal};
const Implementation kReference{"reference", pixstat::reference::sum_pixel,
                                pixstat::reference::search_max_pixel,
                                pixstat::reference::dll_test, pixstat::reference::universal};

// Found by gtest through argument-dependent lookup, so a failing parameter prints as its name
// rather than as raw bytes.
void PrintTo(const Implementation& implementation, std::ostream* out) {
  *out << implementation.name;
}

class PixstatEdgeCases : public ::testing::TestWithParam<Implementation> {};

struct SumCase {
  const char* what;
  std::vector<uint8_t> picture, reference;
  int32_t count, min, max, threshold, hits, sum;
  int32_t want_min, want_max, want_hits, want_sum;
};

TEST_P(PixstatEdgeCases, SumPixel) {
  // For the accumulator case, differences of 10 and 20 both exceed 0, so hits = 7 + 2 and sum =
  // 100 + 30. min 1 and max 255 already bound the lit values. For the negative threshold, the
  // differences are −10 and −5, and only −5 exceeds −10.
  const std::vector<SumCase> cases = {
      {"documented example", {10, 20}, {2, 10}, 2, 255, 0, 5, 0, 0, 10, 20, 2, 18},
      {"difference equal to threshold not counted", {10, 20}, {5, 10}, 2, 255, 0, 5, 0, 0,
       10, 20, 1, 10},
      {"min and max follow uncounted pixels", {3, 250}, {100, 250}, 2, 255, 0, 0, 0, 0, 3, 250,
       0, 0},
      {"accumulators are added to, never reset", {10, 20}, {0, 0}, 2, 1, 255, 0, 7, 100, 1, 255,
       9, 130},
      {"negative differences above a negative threshold", {0, 5}, {10, 10}, 2, 255, 0, -10, 0, 0,
       0, 5, 1, -5},
      {"count 0 touches nothing", {10, 20}, {2, 10}, 0, 77, -3, 5, 11, 12, 77, -3, 11, 12},
      {"negative count touches nothing", {10, 20}, {2, 10}, -4, 77, -3, 5, 11, 12, 77, -3, 11,
       12},
  };
  for (const SumCase& c : cases) {
    int32_t min = c.min, max = c.max, hits = c.hits, sum = c.sum;
    EXPECT_EQ(GetParam().sum_pixel(c.picture.data(), c.reference.data(), c.count, &min, &max,
                                   c.threshold, &hits, &sum),
              0)
        << c.what;
    EXPECT_EQ(min, c.want_min) << c.what;
    EXPECT_EQ(max, c.want_max) << c.what;
    EXPECT_EQ(hits, c.want_hits) << c.what;
    EXPECT_EQ(sum, c.want_sum) << c.what;
  }
}

struct SearchCase {
  const char* what;
  std::vector<uint8_t> picture, reference;
  int32_t count, best, position;
  int32_t want_best, want_position;
};

TEST_P(PixstatEdgeCases, SearchMaxPixel) {
  // In the tie case, the differences are 1, 8, 8 and 5, so index 1 wins. From −300, the
  // differences −10 and −5 each become new maxima in turn, leaving −5 at index 1.
  const std::vector<SearchCase> cases = {
      {"documented example", {10, 20}, {2, 25}, 2, 0, -1, 8, 0},
      {"tie keeps the first index", {1, 9, 9, 5}, {0, 1, 1, 0}, 4, 0, -1, 8, 1},
      {"nothing above best leaves both", {5, 6}, {0, 0}, 2, 10, -1, 10, -1},
      {"equal to best is not new", {10}, {2}, 1, 8, 33, 8, 33},
      {"negative best rises step by step", {0, 5, 1}, {10, 10, 10}, 3, -300, -1, -5, 1},
      {"count 0 touches nothing", {10, 20}, {2, 25}, 0, 0, -1, 0, -1},
  };
  for (const SearchCase& c : cases) {
    int32_t best = c.best, position = c.position;
    EXPECT_EQ(GetParam().search_max_pixel(c.picture.data(), c.reference.data(), c.count, &best,
                                          &position),
              0)
        << c.what;
    EXPECT_EQ(best, c.want_best) << c.what;
    EXPECT_EQ(position, c.want_position) << c.what;
  }
}

TEST_P(PixstatEdgeCases, DllTestAddsOneAndTwo) {
  int32_t first = 5, second = 6;
  GetParam().dll_test(&first, &second);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(second, 8);
}

struct UniversalCase {
  const char* what;
  uint32_t mode;
  std::vector<uint8_t> a, b;
  std::vector<int16_t> words;
  int32_t count, value;
  std::vector<uint8_t> want_a, want_b;
  std::vector<int16_t> want_words;
};

TEST_P(PixstatEdgeCases, Universal) {
  // Mode 5: 300 keeps its low byte, 44, and −7 / 2 truncates to −3, stored as 253. Mode 7 with
  // divisor −10: 10 × −100 / −10 = 100. With divisor 0 taken as 1: 8 × 3 = 24.
  const std::vector<UniversalCase> cases = {
      {"0 copies a into b", 0, {1, 2, 3}, {0, 0, 0}, {9, 9, 9}, 3, 0, {1, 2, 3}, {1, 2, 3},
       {9, 9, 9}},
      {"1 widens", 1, {255, 0}, {7, 7}, {-1, -1}, 2, 0, {255, 0}, {7, 7}, {255, 0}},
      {"2 fills with the low byte", 2, {1, 2}, {3, 4}, {5, 6}, 2, 0x1234, {0x34, 0x34}, {3, 4},
       {5, 6}},
      {"3 adds to 510", 3, {255, 1}, {255, 2}, {0, 0}, 2, 0, {255, 1}, {255, 2}, {510, 3}},
      {"4 stores 2 - 10 as -8", 4, {2}, {10}, {0}, 1, 0, {2}, {10}, {-8}},
      {"5 keeps the low 8 bits", 5, {0}, {0}, {300}, 1, 1, {44}, {0}, {300}},
      {"5 truncates toward zero", 5, {0, 0}, {0, 0}, {-7, 7}, 2, 2, {253, 3}, {0, 0}, {-7, 7}},
      {"5 takes divisor 0 as 1", 5, {0}, {0}, {300}, 1, 0, {44}, {0}, {300}},
      {"6 keeps the greater", 6, {10, 20}, {2, 3}, {0, 0}, 2, 0, {10, 20}, {2, 3}, {0, 0}},
      {"6 takes b where greater", 6, {10, 2}, {11, 3}, {0, 0}, 2, 0, {11, 3}, {11, 3}, {0, 0}},
      {"7 documented example", 7, {10, 20}, {2, 3}, {100, 200}, 2, 100, {8, 34}, {2, 3},
       {100, 200}},
      {"7 takes divisor 0 as 1", 7, {10}, {2}, {3}, 1, 0, {24}, {2}, {3}},
      {"7 clamps a negative product to 0", 7, {2}, {10}, {100}, 1, 1, {0}, {10}, {100}},
      {"7 clamps 300 to 255", 7, {3}, {0}, {100}, 1, 1, {255}, {0}, {100}},
      {"7 truncates", 7, {10}, {3}, {1}, 1, 2, {3}, {3}, {1}},
      {"7 with a negative divisor", 7, {10}, {0}, {-100}, 1, -10, {100}, {0}, {-100}},
      {"8 does nothing", 8, {1, 2}, {3, 4}, {5, 6}, 2, 1, {1, 2}, {3, 4}, {5, 6}},
      {"-1 read as unsigned does nothing", 0xFFFFFFFFu, {1, 2}, {3, 4}, {5, 6}, 2, 1, {1, 2},
       {3, 4}, {5, 6}},
      {"count 0 touches nothing", 2, {1, 2}, {3, 4}, {5, 6}, 0, 9, {1, 2}, {3, 4}, {5, 6}},
      {"negative count touches nothing", 2, {1, 2}, {3, 4}, {5, 6}, -2, 9, {1, 2}, {3, 4},
       {5, 6}},
  };
  // Each case is taken by value because universal writes into its buffers and the table is const.
  for (UniversalCase c : cases) {
    GetParam().universal(c.mode, c.a.data(), c.b.data(), c.words.data(), c.count, c.value);
    EXPECT_EQ(c.a, c.want_a) << c.what;
    EXPECT_EQ(c.b, c.want_b) << c.what;
    EXPECT_EQ(c.words, c.want_words) << c.what;
  }
}

TEST(pixstat_exports, NopReturnsZero) { EXPECT_EQ(::nop(), 0); }

// Runs every case against the library and the reference, with each instance named after its
// implementation.
INSTANTIATE_TEST_SUITE_P(pixstat, PixstatEdgeCases, ::testing::Values(kLibrary, kReference),
                         [](const auto& implementation) { return implementation.param.name; });

}  // namespace
