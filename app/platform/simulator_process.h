#pragma once
// A simulated wall for `tarvo --simulate`: tarvo-wallsim in a private temporary folder with
// its port, grabber board, light sensor and control socket. It never outlives the process
// that started it (see ChildProcess: start it from the main thread).
#include "platform/child_process.h"
#include "platform/private_folder.h"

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
    bool running() const { return process_ && process_->running(); }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    const std::string& folder() const { return folder_path_; }
    // For `--port COM1=...`.
    std::string serial_path() const { return folder_path_ + "/com1"; }
    // For VICAP_DEVICE_DIR.
    std::string grabber_dir() const { return folder_path_ + "/grabber"; }
    // For CBW32_DEVICE.
    std::string sensor_path() const { return folder_path_ + "/sensor"; }
    std::string control_path() const { return folder_path_ + "/control"; }
    // Points VICAP_DEVICE_DIR and CBW32_DEVICE of this process at the simulator. Call it
    // before other threads start: the environment is not thread-safe.
    void export_environment() const;

private:
    SimulatorProcess(std::unique_ptr<PrivateFolder> folder, std::unique_ptr<ChildProcess> process);

    std::unique_ptr<PrivateFolder> folder_;
    std::string folder_path_;  // kept for the caller after stop()
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tarvo
