/*
 * Runs tarvo-wallsim as a child process inside a fresh private folder. Its serial port, grabber
 * directory, light sensor and control socket are all paths in that folder, and start waits for its
 * ready line. The object owns both the folder and the process. stop() ends the process and then
 * drops the folder, and the destructor calls stop().
 */
#include "platform/simulator_process.h"

#include <cstdlib>

namespace tarvo {
namespace {

// The child counts as ready once this line appears anywhere in its output.
constexpr const char* kReadyLine = "tarvo-wallsim: ready\n";

}  // namespace

std::string SimulatorProcess::program_beside_executable() {
    return ChildProcess::program_beside_executable("tarvo-wallsim");
}

std::unique_ptr<SimulatorProcess> SimulatorProcess::start(const Options& options, std::string& error) {
    // The folder gets a grabber subfolder, which --grabber-dir points at. If the folder cannot be
    // made, no process is started.
    auto folder = PrivateFolder::make("sim", {"grabber"}, error);
    if (!folder) return nullptr;
    const std::string& f = folder->path();
    ChildProcess::Options child;
    child.name = "tarvo-wallsim";
    child.argv = {options.program.empty() ? program_beside_executable() : options.program,
                  "--serial", f + "/com1", "--grabber-dir", f + "/grabber",
                  "--sensor", f + "/sensor", "--control", f + "/control"};
    // An empty wall leaves out --wall, so the simulator picks its own size.
    if (!options.wall.empty()) child.argv.insert(child.argv.end(), {"--wall", options.wall});
    child.argv.insert(child.argv.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    child.ready = [](const std::string& output) { return output.find(kReadyLine) != std::string::npos; };
    child.ready_timeout_ms = options.ready_timeout_ms;
    auto process = ChildProcess::start(child, error);
    // On failure the folder made above is destroyed as this function returns.
    if (!process) return nullptr;
    return std::unique_ptr<SimulatorProcess>(new SimulatorProcess(std::move(folder), std::move(process)));
}

SimulatorProcess::SimulatorProcess(std::unique_ptr<PrivateFolder> folder, std::unique_ptr<ChildProcess> process)
    : folder_(std::move(folder)), folder_path_(folder_->path()), process_(std::move(process)) {}

SimulatorProcess::~SimulatorProcess() { stop(); }

void SimulatorProcess::stop() {
    // The simulator goes before the folder it serves from.
    if (process_) process_->stop();
    // process_ is kept after stop(), so running() and pid() still ask the stopped child.
    folder_.reset();
}

// The overwrite flag 1 replaces any values already in the environment.
void SimulatorProcess::export_environment() const {
    ::setenv("VICAP_DEVICE_DIR", grabber_dir().c_str(), 1);
    ::setenv("CBW32_DEVICE", sensor_path().c_str(), 1);
}

}  // namespace tarvo
