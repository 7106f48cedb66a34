// One frame of the simulated camera: the renderer must stay well inside a picture period
// (40 ms; goal under 10 ms) so that 25 pictures a second keep coming.
#include "camera_model.h"
#include "sim_wall.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace tarvo::sim;

void render_wall(benchmark::State& state)
{
    WallConfig config;
    config.columns = 2;
    config.rows = 2;
    SimWall wall(config);  // a signal in: every LED lit mid grey
    CameraModel model(CameraSettings{});
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kCameraWidth) * kCameraHeight);
    const ModuleLightFn light = [&wall](int x, int y, std::span<float> out) { return wall.module_light(x, y, out); };
    std::uint64_t frame = 0;
    for (auto _ : state) {
        model.render(light, ++frame, picture.data());
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(render_wall)->Unit(benchmark::kMillisecond);

void copy_picture(benchmark::State& state)
{
    std::vector<std::uint8_t> a(static_cast<std::size_t>(kCameraWidth) * kCameraHeight, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(copy_picture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
