#pragma once
// A helper program that lives exactly as long as `tarvo` needs it: the simulated wall, or a
// service standing in front of a real device. It is started and waited for until it says (or
// shows) that it is ready; it is stopped when this object goes, and the system sends it SIGTERM
// should the starting process die first (even by SIGKILL).
//
// Start it from the thread that lives as long as the program (the main thread): the system's
// parent-death signal follows the starting thread, not the process.
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo {

class ChildProcess {
public:
    struct Options {
        // The program with its arguments (argv[0] is the program's path).
        std::vector<std::string> argv;
        // How the operator knows the program: "tarvo-wallsim" in "tarvo-wallsim did not get ready".
        std::string name;
        // Ready yet? Asked with everything the program wrote so far, whenever it writes and
        // every 50 ms besides (a program may show readiness by making a file).
        std::function<bool(const std::string& output)> ready;
        int ready_timeout_ms = 15000;
    };

    // Starts the program and waits until it is ready; nullptr and a reason in `error` when it
    // cannot (nothing is left running then). The reason ends with what the program wrote.
    static std::unique_ptr<ChildProcess> start(const Options& options, std::string& error);
    // `name` in the folder of the running executable.
    static std::string program_beside_executable(const std::string& name);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // SIGTERM, a bounded wait, then SIGKILL. Idempotent.
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, int output_fd) : pid_(pid), output_fd_(output_fd) {}
    bool wait_ready(const Options& options, std::string& error);

    pid_t pid_;
    int output_fd_;  // the program's standard output and error until it is ready
};

// True when `path` exists (a socket a service made, for instance).
bool path_exists(const std::string& path);

}  // namespace tarvo
