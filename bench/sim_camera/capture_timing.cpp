// A capture of 4 frames combined and shading-corrected against tarvo-wallsim's grabber, timed
// over 4 picture periods (160 ms): the figure the capture's pacing is judged by.
//
//   capture_timing BIN_DIR    (starts BIN_DIR/tarvo-wallsim with a grabber in a temporary folder)
#include "core/status_output.h"
#include "core/timing.h"
#include "pixeladjust/camera.h"
#include "platform/steady_clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class SleepingHost : public tarvo::Host {
public:
    void idle(double max_ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(max_ms)); }
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string bin = argc > 1 ? argv[1] : "build/bin";
    char pattern[] = "/tmp/tarvo-capture.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/grabber");
    const pid_t sim = ::fork();
    if (sim == 0) {
        const std::string program = bin + "/tarvo-wallsim", port = dir + "/com1", grabber = dir + "/grabber";
        ::execl(program.c_str(), program.c_str(), "--serial", port.c_str(), "--grabber-dir", grabber.c_str(),
                "--wall", "2x2", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    for (int i = 0; i < 100 && !std::filesystem::exists(dir + "/com1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::setenv("VICAP_DEVICE_DIR", (dir + "/grabber").c_str(), 1);

    tarvo::SteadyClock clock;
    SleepingHost host;
    tarvo::Timing timing(clock, host);
    tarvo::StatusOutput status(host);
    tarvo::CameraLibraries libraries;
    std::string error;
    int result = 1;
    if (libraries.load(bin, error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
    } else {
        tarvo::Camera camera(libraries.vicap(), libraries.pixstat(), timing, status);
        camera.init_grabber();
        if (camera.start_capture() == 0) {
            constexpr int kRuns = 10;
            // The mean time of kRuns captures back to back, each no earlier than `not_before()`.
            const auto mean_capture_ms = [&](const std::function<double()>& not_before_of) {
                double total = 0.0;
                for (int run = 0; run < kRuns; ++run) {
                    double not_before = not_before_of();
                    const double start = timing.time_ms();
                    camera.grab_corrected_picture(0, 0, not_before, false, 4, true);
                    total += timing.time_ms() - start;
                }
                return total / kRuns;
            };
            // Each capture must show what is there after its call: it waits for a fresh boundary.
            const double fresh = mean_capture_ms([&] { return timing.time_ms(); });
            std::printf("4 frames combined and corrected, each capture fresher than its call: %.1f ms a capture "
                        "(mean of %d back to back), %.3f x 4 picture periods (160 ms)\n",
                        fresh, kRuns, fresh / 160.0);
            // A still scene (the shading measurement): pictures count from the series' start.
            const double series_start = timing.time_ms();
            const double still = mean_capture_ms([&] { return series_start; });
            std::printf("4 frames combined and corrected, a still scene: %.1f ms a capture (mean of %d back to back), "
                        "%.3f x 4 picture periods\n",
                        still, kRuns, still / 160.0);
            result = 0;
        }
    }
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    std::filesystem::remove_all(dir);
    return result;
}
