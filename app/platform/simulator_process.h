#pragma once
// A simulated wall for `tarvo --simulate`: tarvo-wallsim in a private temporary folder with
// its port, grabber board, light sensor and control socket. The simulator never outlives the
// process that started it: it is stopped when this object goes, and the system sends it
// SIGTERM should that process die first (even by SIGKILL).
//
// Start it from the thread that lives as long as the program (the main thread): the system's
// parent-death signal follows the starting thread, not the process.
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo {

class SimulatorProcess {
public:
    struct Options {
        // The program; empty: tarvo-wallsim beside the running executable.
        std::string program;
        // "COLSxROWS"; empty: the simulator's own default.
        std::string wall;
        // More options for the simulator (--fast, --seed N, --config FILE).
        std::vector<std::string> extra_arguments;
        // How long it may take to report ready.
        int ready_timeout_ms = 15000;
    };

    // Starts the simulator and waits until it is ready; nullptr and a reason in `error` when
    // it cannot (nothing is left running then).
    static std::unique_ptr<SimulatorProcess> start(const Options& options, std::string& error);
    // tarvo-wallsim in the folder of the running executable.
    static std::string program_beside_executable();

    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // SIGTERM, a bounded wait, then SIGKILL; removes the folder. Idempotent.
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    const std::string& folder() const { return folder_; }
    // For `--port COM1=...`.
    std::string serial_path() const { return folder_ + "/com1"; }
    // For VICAP_DEVICE_DIR.
    std::string grabber_dir() const { return folder_ + "/grabber"; }
    // For CBW32_DEVICE.
    std::string sensor_path() const { return folder_ + "/sensor"; }
    std::string control_path() const { return folder_ + "/control"; }
    // Points VICAP_DEVICE_DIR and CBW32_DEVICE of this process at the simulator. Call it
    // before other threads start: the environment is not thread-safe.
    void export_environment() const;

private:
    SimulatorProcess(std::string folder, pid_t pid, int output_fd);
    bool wait_ready(int timeout_ms, std::string& error);

    std::string folder_;
    pid_t pid_;
    int output_fd_;  // the simulator's standard output and error
};

}  // namespace tarvo
