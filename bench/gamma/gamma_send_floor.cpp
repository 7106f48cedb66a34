// Times send_gamma("SEND") followed by one read of one module against tarvo-wallsim on its paced
// line, from the start until the read's answer, and compares it with the floor: the wire time of
// every byte (24 table frames of 71, the colour bytes' 10, the read's 6 and its answer's 8) plus
// the module's 1 ms before answering. usage: TARVO_BIN_DIR=build/bin gamma_send_floor [RUNS]
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"
#include "wall/levels.h"
#include "wallsim_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct SleepingHost : tarvo::Host {
    void idle(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    tarvo::testing::WallsimProcess sim;
    std::string error;
    if (!sim.start({"--wall", "4x4"}, error)) {
        std::fprintf(stderr, "tarvo-wallsim: %s (set TARVO_BIN_DIR to the folder holding it)\n", error.c_str());
        return 1;
    }
    tarvo::PosixSerialPortOpener opener;
    auto port = opener.open(sim.port_path(), error);
    if (!port) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tarvo::SteadyClock clock;
    SleepingHost host;
    tarvo::Timing timing(clock, host);
    tarvo::StatusOutput status(host);
    tarvo::Link link(timing, status);
    link.attach_port(std::move(port), 1);
    tarvo::WallModel model;
    tarvo::WallLevels levels(link, model);
    levels.recompute_gamma();

    const double floor_ms = (24 * 71 + 10 + 6 + 8) * 10.0 / 19.2 + 1.0;
    std::vector<double> ratios;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // an idle line to start from
        const auto start = std::chrono::steady_clock::now();
        levels.send_gamma("SEND");
        std::array<std::int16_t, 1> version{};
        failed += link.read_bytes(1, 1, 0, 0, 1, version, 0, 1);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ratios.push_back(ms / floor_ms);
        std::printf("run %2d  %7.1f ms  floor %.1f ms  ratio %.3f\n", run, ms, floor_ms, ms / floor_ms);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio %.3f  worst %.3f  failed reads %d of %d\n", ratios[ratios.size() / 2], ratios.back(),
                failed, runs);
    return failed == 0 ? 0 : 1;
}
