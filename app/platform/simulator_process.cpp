#include "platform/simulator_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo {
namespace {

constexpr const char* kReadyLine = "tarvo-wallsim: ready\n";
constexpr int kStopGraceMs = 3000;
// Unix socket paths hold at most 107 characters; keep the folder well inside that.
constexpr std::size_t kLongestTempBase = 64;

std::string temp_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir && std::strlen(tmpdir) <= kLongestTempBase) return tmpdir;
    return "/tmp";
}

// Exit code, or 128 + signal, as a shell would say it.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
[[noreturn]] void exec_child(pid_t parent, int output_fd, const char* program, char* const* argv) {
    // If the parent dies, so does the simulator; and if it died before this line, stop now.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(126);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) ::sigaction(signal, &defaults, nullptr);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    ::dup2(output_fd, STDOUT_FILENO);
    ::dup2(output_fd, STDERR_FILENO);
    ::execv(program, argv);
    const char message[] = "cannot run the simulator program\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}

}  // namespace

std::string SimulatorProcess::program_beside_executable() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "tarvo-wallsim";
    return (self.parent_path() / "tarvo-wallsim").string();
}

std::unique_ptr<SimulatorProcess> SimulatorProcess::start(const Options& options, std::string& error) {
    const std::string program = options.program.empty() ? program_beside_executable() : options.program;
    if (::access(program.c_str(), X_OK) != 0) {
        error = "Simulated wall: cannot run " + program + " (" + std::strerror(errno) +
                "); build tarvo-wallsim beside this program";
        return nullptr;
    }
    std::string pattern = temp_base() + "/tarvo-sim.XXXXXX";
    if (!::mkdtemp(pattern.data())) {  // mode 0700: the folder is ours alone
        error = "Simulated wall: cannot make a temporary folder in " + temp_base() + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    const std::string folder = pattern;
    if (::mkdir((folder + "/grabber").c_str(), 0700) != 0) {
        error = "Simulated wall: cannot make " + folder + "/grabber (" + std::strerror(errno) + ")";
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return nullptr;
    }

    std::vector<std::string> args{program, "--serial", folder + "/com1", "--grabber-dir", folder + "/grabber",
                                  "--sensor", folder + "/sensor", "--control", folder + "/control"};
    if (!options.wall.empty()) args.insert(args.end(), {"--wall", options.wall});
    args.insert(args.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("Simulated wall: cannot make a pipe (") + std::strerror(errno) + ")";
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return nullptr;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) exec_child(parent, output[1], program.c_str(), argv.data());
    ::close(output[1]);
    if (pid < 0) {
        error = std::string("Simulated wall: cannot start a process (") + std::strerror(errno) + ")";
        ::close(output[0]);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return nullptr;
    }
    std::unique_ptr<SimulatorProcess> simulator{new SimulatorProcess(folder, pid, output[0])};
    if (!simulator->wait_ready(options.ready_timeout_ms, error)) return nullptr;  // its destructor cleans up
    return simulator;
}

SimulatorProcess::SimulatorProcess(std::string folder, pid_t pid, int output_fd)
    : folder_(std::move(folder)), pid_(pid), output_fd_(output_fd) {}

SimulatorProcess::~SimulatorProcess() { stop(); }

bool SimulatorProcess::wait_ready(int timeout_ms, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string output;
    bool ready = false;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = "Simulated wall: tarvo-wallsim did not get ready within " + std::to_string(timeout_ms / 1000) + " s";
            break;
        }
        pollfd p{output_fd_, POLLIN, 0};
        const int polled = ::poll(&p, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR) {
            error = std::string("Simulated wall: ") + std::strerror(errno);
            break;
        }
        if (polled <= 0) continue;
        char chunk[512];
        ssize_t n = ::read(output_fd_, chunk, sizeof chunk);
        if (n > 0) {
            output.append(chunk, static_cast<std::size_t>(n));
            ready = output.find(kReadyLine) != std::string::npos;
        } else if (n == 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            error = "Simulated wall: tarvo-wallsim ended before it was ready (exit " +
                    std::to_string(exit_code_of(status)) + ")";
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            error = std::string("Simulated wall: ") + std::strerror(errno);
            break;
        }
    }
    // It says nothing more once ready; a closed pipe costs it nothing (it ignores SIGPIPE).
    ::close(output_fd_);
    output_fd_ = -1;
    if (!ready) {
        if (auto end = output.find_last_not_of('\n'); end != std::string::npos) error += ": " + output.substr(0, end + 1);
        stop();
    }
    return ready;
}

void SimulatorProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (output_fd_ >= 0) {
        ::close(output_fd_);
        output_fd_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

void SimulatorProcess::export_environment() const {
    ::setenv("VICAP_DEVICE_DIR", grabber_dir().c_str(), 1);
    ::setenv("CBW32_DEVICE", sensor_path().c_str(), 1);
}

}  // namespace tarvo
