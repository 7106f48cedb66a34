// The library against the scalar reference on random and camera-like pictures,
// for every CPU target Highway built that this machine can run: odd counts,
// unaligned starts, thresholds and divisors across their whole ranges. Whole
// buffers (with guard bytes around the processed run) must match, so a write
// past the count fails too.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cfenv>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "pixstat.h"
#include "pixstat_kernels.h"
#include "pixstat_reference.h"

namespace {

// Counts on either side of powers of two, plus 720 and 1001, so runs end at many different points
// after whole vectors.
constexpr int32_t kCounts[] = {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 720, 1001};
// Offsets move the start of the run off the buffer's own alignment.
constexpr size_t kOffsets[] = {0, 1, 3, 13};
// Bytes appended after the run in universal's buffers; since whole buffers are compared, any write
// into them fails the test.
constexpr size_t kGuard = 80;

enum class Scene { kRandom, kCamera, kDarker, kRamp };
constexpr Scene kScenes[] = {Scene::kRandom, Scene::kCamera, Scene::kDarker, Scene::kRamp};

// Two pictures of one scene: lit and reference (dark) picture.
struct PicturePair {
  std::vector<uint8_t> lit, dark;
};

// The output is fixed by the seed. In kCamera, byte > 250 holds for 5 of 256 draws, so about 2% of
// pixels get the extra 120. In kDarker, lit is at most 127 and dark at least 200, so every
// difference is at most −73.
PicturePair make_pictures(Scene scene, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255), noise(0, 6);
  PicturePair pair{std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
  for (size_t i = 0; i < size; ++i) {
    switch (scene) {
      case Scene::kRandom:
        pair.lit[i] = static_cast<uint8_t>(byte(random));
        pair.dark[i] = static_cast<uint8_t>(byte(random));
        break;
      case Scene::kCamera:  // mostly dark with small noise, the odd lit LED
        pair.dark[i] = static_cast<uint8_t>(8 + noise(random));
        pair.lit[i] = static_cast<uint8_t>(8 + noise(random) + (byte(random) > 250 ? 120 : 0));
        break;
      case Scene::kDarker:  // every difference negative
        pair.lit[i] = static_cast<uint8_t>(byte(random) / 2);
        pair.dark[i] = static_cast<uint8_t>(200 + noise(random));
        break;
      case Scene::kRamp:  // differences rise, so every pixel is a new maximum
        pair.lit[i] = static_cast<uint8_t>(i % 256);
        pair.dark[i] = 0;
        break;
    }
  }
  return pair;
}

// The parameter is one Highway target. SetUp limits dispatch to it and asserts that dispatch
// really picked it; TearDown's 0 restores normal target detection.
class PixstatTarget : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override {
    hwy::SetSupportedTargetsForTest(GetParam());
    ASSERT_EQ(pixstat::dispatched_target(), GetParam()) << "dispatch did not pick the target";
  }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(PixstatTarget, SumPixelMatchesReference) {
  // The thresholds cover both integer extremes and the edges of the ±255 range of byte
  // differences, where strict greater-than against equality first matters.
  constexpr int32_t kThresholds[] = {INT_MIN, -300, -256, -255, -254, -100, -1, 0,
                                     1,       5,    100,  253,  254,  255,  256, INT_MAX};
  uint32_t seed = 1;
  for (Scene scene : kScenes) {
    for (int32_t count : kCounts) {
      for (size_t offset : kOffsets) {
        const PicturePair pictures = make_pictures(scene, offset + static_cast<size_t>(count), seed++);
        const uint8_t* lit = pictures.lit.data() + offset;
        const uint8_t* dark = pictures.dark.data() + offset;
        for (int32_t threshold : kThresholds) {
          // Accumulators carried in from earlier rows, one close to wrapping.
          int32_t min = 200, max = 40, hits = 3, sum = INT_MAX - 1000;
          int32_t want_min = min, want_max = max, want_hits = hits, want_sum = sum;
          ASSERT_EQ(sum_pixel(lit, dark, count, &min, &max, threshold, &hits, &sum), 0);
          pixstat::reference::sum_pixel(lit, dark, count, &want_min, &want_max, threshold,
                                        &want_hits, &want_sum);
          // Set before the asserts so any failure names its scene, count, offset and threshold.
          SCOPED_TRACE(testing::Message() << "scene " << static_cast<int>(scene) << " count "
                                          << count << " offset " << offset << " threshold "
                                          << threshold);
          ASSERT_EQ(min, want_min);
          ASSERT_EQ(max, want_max);
          ASSERT_EQ(hits, want_hits);
          ASSERT_EQ(sum, want_sum);
        }
      }
    }
  }
}

TEST_P(PixstatTarget, SearchMaxPixelMatchesReference) {
  // A best of 1000 lies above every possible difference, so the position must stay −1. Negative
  // starts let negative differences win.
  constexpr int32_t kBests[] = {INT_MIN, -300, -255, -254, -100, -1, 0, 1, 7, 50, 200, 254, 255, 1000};
  uint32_t seed = 100;
  for (Scene scene : kScenes) {
    for (int32_t count : kCounts) {
      for (size_t offset : kOffsets) {
        const PicturePair pictures = make_pictures(scene, offset + static_cast<size_t>(count), seed++);
        const uint8_t* lit = pictures.lit.data() + offset;
        const uint8_t* dark = pictures.dark.data() + offset;
        for (int32_t initial : kBests) {
          int32_t best = initial, position = -1;
          int32_t want_best = initial, want_position = -1;
          ASSERT_EQ(search_max_pixel(lit, dark, count, &best, &position), 0);
          pixstat::reference::search_max_pixel(lit, dark, count, &want_best, &want_position);
          SCOPED_TRACE(testing::Message() << "scene " << static_cast<int>(scene) << " count "
                                          << count << " offset " << offset << " best " << initial);
          ASSERT_EQ(best, want_best);
          ASSERT_EQ(position, want_position);
        }
      }
    }
  }
}

TEST_P(PixstatTarget, SearchMaxPixelFindsTheFirstOfTiedMaxima) {
  // Equal greatest differences in one vector, in later vectors and in the tail.
  for (int32_t count : {64, 100, 720, 1001}) {
    // Lit is 90 at indices 5, 42, 79 and so on, and 10 elsewhere, so every tie has difference 80.
    // The step of 37 spreads the ties across vectors and into the tail.
    std::vector<uint8_t> lit(static_cast<size_t>(count), 10), dark(static_cast<size_t>(count), 10);
    for (size_t i = 5; i < lit.size(); i += 37) lit[i] = 90;
    int32_t best = 0, position = -1;
    search_max_pixel(lit.data(), dark.data(), count, &best, &position);
    EXPECT_EQ(best, 80);
    EXPECT_EQ(position, 5);
  }
}

// The buffers of one universal call with guard bytes on both sides.
struct UniversalBuffers {
  std::vector<uint8_t> a, b;
  std::vector<int16_t> words;
};

UniversalBuffers make_buffers(Scene scene, size_t size, uint32_t seed, bool shading_words) {
  const PicturePair pictures = make_pictures(scene, size, seed);
  // The seed is mixed with a constant so the words do not repeat the random stream that made the
  // pictures.
  std::mt19937 random(seed ^ 0x5eedu);
  // Gains of 700..1400 are shading-like, while any_word covers the whole 16-bit range for the
  // other modes.
  std::uniform_int_distribution<int> any_word(INT16_MIN, INT16_MAX), gain(700, 1400);
  UniversalBuffers buffers{pictures.lit, pictures.dark, std::vector<int16_t>(size)};
  for (int16_t& word : buffers.words) {
    word = static_cast<int16_t>(shading_words ? gain(random) : any_word(random));
  }
  return buffers;
}

TEST_P(PixstatTarget, UniversalMatchesReference) {
  // Modes 0..7 each act, while 8 and the large unsigned values must do nothing, just as in the
  // reference.
  constexpr uint32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x80000000u, 0xFFFFFFFFu};
  // Values sit around the byte and 16-bit limits, around 2^23 where the shading divisor is capped,
  // and at the 32-bit extremes.
  constexpr int32_t kValues[] = {0,       1,       -1,      2,       3,        7,       -7,
                                 100,     255,     256,     -256,    1000,     -1000,   4096,
                                 32767,   32768,   32769,   -32768,  65536,    1000000, 8388606,
                                 8388607, 8388608, -8388608, INT_MAX, INT_MIN, 0x12345};
  uint32_t seed = 1000;
  for (uint32_t mode : kModes) {
    for (Scene scene : {Scene::kRandom, Scene::kCamera}) {
      for (int32_t count : kCounts) {
        for (size_t offset : kOffsets) {
          const size_t size = offset + static_cast<size_t>(count) + kGuard;
          const UniversalBuffers original = make_buffers(scene, size, seed++, scene == Scene::kCamera);
          for (int32_t value : kValues) {
            // Both copies start from identical buffers, and the guard bytes before and after the
            // run are compared as well.
            UniversalBuffers got = original, want = original;
            universal(mode, got.a.data() + offset, got.b.data() + offset,
                      got.words.data() + offset, count, value);
            pixstat::reference::universal(mode, want.a.data() + offset, want.b.data() + offset,
                                          want.words.data() + offset, count, value);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " count " << count
                                            << " offset " << offset << " value " << value);
            ASSERT_EQ(got.a, want.a);
            ASSERT_EQ(got.b, want.b);
            ASSERT_EQ(got.words, want.words);
          }
        }
      }
    }
  }
}

// Products just below, at and above each multiple of the divisor up to the
// clamp, wherever a byte difference times a word can make them. The float
// estimate inside misses exact multiples of many divisors (41 is the first)
// and would overshoot under an upward rounding mode; both must be corrected.
void expect_exact_shading(int32_t divisor) {
  std::vector<uint8_t> a, b;
  std::vector<int16_t> words;
  // The negation and k × magnitude are done in 64 bits, so no divisor can overflow them.
  const int64_t magnitude = divisor < 0 ? -int64_t{divisor} : divisor;
  // k runs to 257, so quotients pass the clamp at 255.
  for (int64_t k = 0; k <= 257; ++k) {
    for (int64_t n = k * magnitude - 1; n <= k * magnitude + 1; ++n) {
      for (int64_t difference = 1; difference <= 255; ++difference) {
        // Takes the smallest difference that divides n with a quotient that fits a word; for
        // divisor 41 and k = 1, n = 40, 41 and 42 each use difference 1. n = 0 gives word 0. The
        // break adds each n only once.
        if (n < 0 || n % difference != 0 || n / difference > INT16_MAX) continue;
        // The same product with either sign, so negative divisors meet both.
        const auto word = static_cast<int16_t>(n / difference);
        const auto byte = static_cast<uint8_t>(difference);
        // The first pixel gives +n as (byte − 0) × word, and the second gives −n as (0 − byte) ×
        // word.
        a.insert(a.end(), {byte, 0});
        b.insert(b.end(), {0, byte});
        words.insert(words.end(), {word, word});
        break;
      }
    }
  }
  // Copied before the library call overwrites a, so the reference starts from the same input.
  std::vector<uint8_t> want = a;
  const auto count = static_cast<int32_t>(a.size());
  universal(7, a.data(), b.data(), words.data(), count, divisor);
  pixstat::reference::universal(7, want.data(), b.data(), words.data(), count, divisor);
  ASSERT_EQ(a, want) << "divisor " << divisor;
}

TEST_P(PixstatTarget, ShadingIsExactAtEveryQuotientBoundary) {
  std::vector<int32_t> divisors = {999,   1000,   1001,  1023, 4095, 12345, 32767, 32768,
                                   65535, 100003, -1000, -3,   -41,  -65535};
  for (int32_t d = 1; d <= 600; ++d) divisors.push_back(d);
  // Each rounding mode is restored to nearest afterwards, so it cannot leak into later tests. The
  // loop stops at the first divisor whose assert fails.
  for (int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(testing::Message() << "rounding mode " << rounding);
    std::fesetround(rounding);
    for (int32_t divisor : divisors) {
      expect_exact_shading(divisor);
      if (HasFatalFailure()) break;
    }
    std::fesetround(FE_TONEAREST);
  }
}

INSTANTIATE_TEST_SUITE_P(pixstat, PixstatTarget,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const ::testing::TestParamInfo<int64_t>& target) {
                           return std::string(hwy::TargetName(target.param));
                         });

}  // namespace
