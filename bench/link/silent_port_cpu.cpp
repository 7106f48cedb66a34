// Runs many reads against a pseudo-terminal nobody answers and prints the process's CPU
// time over wall time. usage: link_silent_port_cpu [READS] [ATTEMPTS]
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits in Timing sleep instead of spinning, so the CPU time measured below reflects the link's
// own work while it waits.
struct SleepingHost : tarvo::Host {
    void idle(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
};

// User plus system CPU time of the whole process, in seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 200;
    const int attempts = argc > 2 ? std::atoi(argv[2]) : 5;
    // The master side is opened but never read or written, so nothing ever answers the reads on
    // the port.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "cannot make a pseudo-terminal\n");
        return 1;
    }
    tarvo::PosixSerialPortOpener opener;
    std::string error;
    auto port = opener.open(ptsname(master), error);
    if (!port) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tarvo::SteadyClock clock;
    SleepingHost host;
    tarvo::Timing timing{clock, host};
    tarvo::StatusOutput status{host};
    tarvo::Link link{timing, status};
    link.attach_port(std::move(port), 1);

    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::int16_t data[1];
    // Each read makes up to `attempts` tries; results are ignored, since only the time matters.
    for (int i = 0; i < reads; ++i) link.read_bytes(1, 1, 0, 0, 1, data, 0, attempts);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_seconds() - cpu0;
    // With a wall time of 2.0 s and a CPU time of 0.01 s, this prints 0.5 %.
    std::printf("reads %d x %d attempts: wall %.3f s, cpu %.3f s, cpu/wall %.1f %%\n", reads, attempts, wall, cpu,
                100.0 * cpu / wall);
    // The master stays open until the reads are done, so the port's far end exists for the whole
    // run.
    close(master);
    return 0;
}
