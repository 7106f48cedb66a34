// tarvo-grabberd's cost per frame: the conversion to the grey picture by format and size,
// the latency from a device frame to the field event libvicap waits on, and the CPU the
// service takes at 25 frames a second. Run from the build's bin folder (it loads libvicap.so).
#include "fake_video_device.h"
#include "grabber_service.h"
#include "grey_picture.h"
#include "vicap_loader.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

using namespace tarvo::grabberd;
using tarvo::grabberd::testing::FakeCamera;
using tarvo::grabberd::testing::FakeVideoState;
using tarvo::grabberd::testing::make_frame;

std::uint8_t scene(int x, int y)
{
    // A diagonal ramp that wraps every 256 steps, so every byte value occurs in a frame; for
    // example (10, 2) gives 16 and (100, 60) gives 280 & 0xFF = 24.
    return static_cast<std::uint8_t>((x + 3 * y) & 0xFF);
}

void convert(benchmark::State& state, PixelFormat format, int width, int height)
{
    const auto bytes = make_frame(format, width, height, scene);
    // The line stride is the width times the bytes a pixel takes on one line of the given format,
    // so each format's frame is described as `make_frame` laid it out.
    const Frame frame{format, width, height, width * tarvo::grabberd::testing::bytes_per_pixel_on_line(format), bytes};
    std::vector<std::uint8_t> picture(picture_bytes);
    GreyPicture grey;
    for (auto _ : state) {
        // Feeding the result to DoNotOptimize and clobbering memory keeps the conversion and its
        // writes into `picture` from being optimised away.
        benchmark::DoNotOptimize(grey.convert(frame, picture.data()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(convert, grey_720x576, PixelFormat::grey, 720, 576);
BENCHMARK_CAPTURE(convert, yuyv_720x576, PixelFormat::yuyv, 720, 576);
BENCHMARK_CAPTURE(convert, yuyv_640x480, PixelFormat::yuyv, 640, 480);
BENCHMARK_CAPTURE(convert, nv12_1280x720, PixelFormat::nv12, 1280, 720);
BENCHMARK_CAPTURE(convert, yuyv_1920x1080, PixelFormat::yuyv, 1920, 1080);

// The service with a fake device, capturing through libvicap as the program does.
struct CapturingService {
    std::string dir;
    FakeVideoState fake;
    std::unique_ptr<GrabberService> service;
    std::unique_ptr<vicap_test::Vicap> vicap;
    int event = -1;

    explicit CapturingService(FakeCamera camera) : fake(std::move(camera))
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // `dir` then holds the created folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "grabberd-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        ServiceOptions options;
        options.dir = dir;
        options.device_name = "fake";
        std::string error;
        service = GrabberService::start(options, fake.opener(), error);
        ::setenv("VICAP_DEVICE_DIR", dir.c_str(), 1);
        // Created only after VICAP_DEVICE_DIR names the service's folder.
        vicap = std::make_unique<vicap_test::Vicap>();
        void* handle = nullptr;
        vicap->ActivateFieldInterrupt(1, &handle);
        // The handle carries the event descriptor; `drain_event` reads it and the latency
        // benchmark polls it.
        event = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
        vicap->Initialize(1);
        vicap->Set_Color_System(1, 1);
        vicap->Set_Channel(1, 1);
        vicap->Set_Image(1, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 1, 1, 0);
        vicap->Start_Grabber(1);
        // Blocks until the fake device reports streaming, so no benchmark delivers a frame before
        // capture has started.
        while (!fake.streaming()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Pacing stops first, so no frame arrives during teardown; the client goes before the service,
    // and the folder is removed last, once nothing uses it.
    ~CapturingService()
    {
        fake.stop_pacing();
        vicap.reset();
        service.reset();
        ::close(event);
        std::filesystem::remove_all(dir);
    }
    void drain_event() const
    {
        std::uint64_t n = 0;
        // Consumes a pending 8-byte count so that a signal left over from an earlier frame cannot
        // end the next poll early.
        [[maybe_unused]] const auto r = ::read(event, &n, sizeof n);
    }
};

// From the device's frame to the field event: conversion, status and signalling.
void frame_to_field_event(benchmark::State& state, PixelFormat format, int width, int height)
{
    FakeCamera camera;
    camera.formats = {{format, "fmt"}};
    camera.width = width;
    camera.height = height;
    CapturingService rig(camera);
    const auto frame = make_frame(format, width, height, scene);
    for (auto _ : state) {
        rig.drain_event();
        // The timed span runs from handing the frame to the device until poll returns; poll gives
        // up after 1000 ms, and then about a second is recorded.
        const auto start = std::chrono::steady_clock::now();
        rig.fake.deliver_bytes(frame);
        pollfd p{rig.event, POLLIN, 0};
        ::poll(&p, 1, 1000);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // as between real frames
    }
}
// UseManualTime reports the SetIterationTime spans. Fixed counts bound the run: 200 iterations
// sleep at least 200 × 5 ms = 1 s.
BENCHMARK_CAPTURE(frame_to_field_event, yuyv_720x576, PixelFormat::yuyv, 720, 576)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(frame_to_field_event, yuyv_640x480, PixelFormat::yuyv, 640, 480)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(frame_to_field_event, yuyv_1920x1080, PixelFormat::yuyv, 1920, 1080)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

// User plus system time of the whole process, including the service's threads. For example, 1 s
// 500000 µs user and 0 s 250000 µs system give 1.75 s.
double cpu_seconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's CPU over a stretch of frames at 25 a second, as a share of one core.
void cpu_at_25_frames(benchmark::State& state, PixelFormat format, int width, int height)
{
    FakeCamera camera;
    camera.formats = {{format, "fmt"}};
    camera.width = width;
    camera.height = height;
    CapturingService rig(camera);
    for (auto _ : state) {
        // A 40 ms period is 25 frames a second, so about 100 frames fall in the 4-second window.
        rig.fake.start_pacing(std::chrono::milliseconds(40), scene);
        const double cpu_before = cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const double cpu = cpu_seconds() - cpu_before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        rig.fake.stop_pacing();
        // CPU over wall time as a share of one core; for example, 0.2 s of CPU in 4.0 s of wall
        // time gives 5.
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["fields_signalled"] = static_cast<double>(rig.vicap->Get_CaptureCounter(1));
    }
}
// One iteration only, since each one spends four seconds sleeping.
BENCHMARK_CAPTURE(cpu_at_25_frames, yuyv_720x576, PixelFormat::yuyv, 720, 576)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(cpu_at_25_frames, yuyv_1920x1080, PixelFormat::yuyv, 1920, 1080)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
