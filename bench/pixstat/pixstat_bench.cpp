// Each pixstat operation on a whole camera picture (720 x 576), beside the
// scalar reference (-O2, no auto-vectorisation) and memcpy of the same bytes,
// on random pictures and on camera-like ones (mostly dark, small noise).
// The line functions run as the program calls them: 576 calls of 720 pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "pixstat.h"
#include "pixstat_reference.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// Passed as a benchmark argument and read back through state.range.
enum Scene : int64_t { kRandom = 0, kCamera = 1 };

struct Pictures {
  std::vector<uint8_t> lit, dark;
  std::vector<int16_t> gain;
};

// The seed is fixed, so every run gets the same pictures. In the camera scene, dark pixels are 8
// to 14, and lit pixels carry the same noise plus 120 on about 5 of 256 pixels, where byte > 250.
// Gains lie from 700 to 1400 in both scenes.
Pictures make_pictures(int64_t scene) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> byte(0, 255), noise(0, 6), gain(700, 1400);
  Pictures p{std::vector<uint8_t>(kPixels), std::vector<uint8_t>(kPixels),
             std::vector<int16_t>(kPixels)};
  for (size_t i = 0; i < kPixels; ++i) {
    if (scene == kRandom) {
      p.lit[i] = static_cast<uint8_t>(byte(random));
      p.dark[i] = static_cast<uint8_t>(byte(random));
    } else {
      p.dark[i] = static_cast<uint8_t>(8 + noise(random));
      p.lit[i] = static_cast<uint8_t>(8 + noise(random) + (byte(random) > 250 ? 120 : 0));
    }
    p.gain[i] = static_cast<int16_t>(gain(random));
  }
  return p;
}

const char* scene_name(int64_t scene) { return scene == kRandom ? "random" : "camera"; }

// Counts one byte per pixel for each iteration, so results are shown as throughput comparable with
// memcpy.
void set_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes));
}

// memcpy of n bytes: the yardstick.
void BM_memcpy(benchmark::State& state) {
  // Run with one and with two pictures' worth of bytes, to set beside the one-buffer and
  // two-buffer operations.
  const auto bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, bytes);
}
BENCHMARK(BM_memcpy)->Arg(kPixels)->Arg(2 * kPixels);

template <decltype(&::sum_pixel) SumPixel>
void BM_sum_pixel(benchmark::State& state) {
  const Pictures p = make_pictures(state.range(0));
  state.SetLabel(scene_name(state.range(0)));
  for (auto _ : state) {
    // Reset at each iteration and carried through all 576 line calls, as for one whole picture.
    int32_t min = 255, max = 0, hits = 0, sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      const size_t line = static_cast<size_t>(y) * kWidth;
      SumPixel(p.lit.data() + line, p.dark.data() + line, kWidth, &min, &max, 5, &hits, &sum);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(hits);
  }
  set_bytes(state, kPixels);
}
BENCHMARK_TEMPLATE(BM_sum_pixel, ::sum_pixel)->Name("sum_pixel/pixstat")->Arg(kRandom)->Arg(kCamera);
BENCHMARK_TEMPLATE(BM_sum_pixel, pixstat::reference::sum_pixel)
    ->Name("sum_pixel/scalar")->Arg(kRandom)->Arg(kCamera);

template <decltype(&::search_max_pixel) SearchMaxPixel>
void BM_search_max_pixel(benchmark::State& state) {
  const Pictures p = make_pictures(state.range(0));
  state.SetLabel(scene_name(state.range(0)));
  for (auto _ : state) {
    int32_t best = 0, x = -1, y_found = -1;
    for (int32_t y = 0; y < kHeight; ++y) {
      // Lines are passed from the bottom up, and `best` carries across calls. The last call that
      // reports a position decides x and y_found, where y_found is the loop count and the row is
      // kHeight - 1 - y_found.
      const size_t line = static_cast<size_t>(kHeight - 1 - y) * kWidth;
      int32_t position = -1;
      SearchMaxPixel(p.lit.data() + line, p.dark.data() + line, kWidth, &best, &position);
      if (position >= 0) {
        x = position;
        y_found = y;
      }
    }
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y_found);
  }
  set_bytes(state, kPixels);
}
BENCHMARK_TEMPLATE(BM_search_max_pixel, ::search_max_pixel)
    ->Name("search_max_pixel/pixstat")->Arg(kRandom)->Arg(kCamera);
BENCHMARK_TEMPLATE(BM_search_max_pixel, pixstat::reference::search_max_pixel)
    ->Name("search_max_pixel/scalar")->Arg(kRandom)->Arg(kCamera);

// universal over a whole picture. Mode 7 works in place, so each run restores
// the picture first (a memcpy, timed apart as BM_memcpy and left in).
template <decltype(&::universal) Universal>
void BM_universal(benchmark::State& state) {
  // The three arguments are mode, value and scene, in the order universal_args gives them.
  const auto mode = static_cast<uint32_t>(state.range(0));
  const auto value = static_cast<int32_t>(state.range(1));
  const Pictures p = make_pictures(state.range(2));
  state.SetLabel(scene_name(state.range(2)));
  // Working copies, so the pictures in `p` stay intact and can restore `a` for mode 7.
  std::vector<uint8_t> a = p.lit, b = p.dark;
  std::vector<int16_t> words = p.gain;
  for (auto _ : state) {
    // Only `a` is restored, with timing paused, so the copy is left out of the measured time.
    if (mode == 7) {
      state.PauseTiming();
      std::memcpy(a.data(), p.lit.data(), kPixels);
      state.ResumeTiming();
    }
    Universal(mode, a.data(), b.data(), words.data(), static_cast<int32_t>(kPixels), value);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, kPixels);
}

void universal_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "value", "scene"});
  for (int64_t scene : {kRandom, kCamera}) {
    // Mode 5 and mode 7 are run over several values; the other modes run with value 0.
    for (int64_t mode : {0, 1, 2, 3, 4, 6}) b->Args({mode, 0, scene});
    for (int64_t value : {1000, 7, 3, 1}) b->Args({5, value, scene});
    for (int64_t value : {1000, 7, 3, 65536, -1000}) b->Args({7, value, scene});
  }
}
// The pixstat and the scalar versions get the same argument sets, so their results line up row by
// row.
BENCHMARK_TEMPLATE(BM_universal, ::universal)->Name("universal/pixstat")->Apply(universal_args);
BENCHMARK_TEMPLATE(BM_universal, pixstat::reference::universal)
    ->Name("universal/scalar")->Apply(universal_args);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
