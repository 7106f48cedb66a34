/*
 * Starts a helper program with its standard output and error on a pipe, waits until a caller-given
 * test says it is ready, and stops it on demand or on destruction. start checks that the program
 * can run and forks; the child (exec_child) ties its life to this process and execs, and the
 * parent reads the pipe in wait_ready until the test passes, the deadline runs out or the child
 * exits. The pipe is closed once waiting ends either way. stop escalates from SIGTERM to SIGKILL
 * and reaps the process.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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

constexpr int kStopGraceMs = 3000;
constexpr int kReadyPollMs = 50;

// Exit code, or 128 + signal, as a shell would say it.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
[[noreturn]] void exec_child(pid_t parent, int output_fd, const char* program, char* const* argv) {
    // If the parent dies, so does the child; and if it died before this line, stop now.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(126);
    // Blocked and ignored signals survive exec; clearing the mask and restoring default actions
    // lets the SIGTERM from stop end the program.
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
    // This text goes down the pipe, so wait_ready adds it to its error, which then reads "ended
    // before it was ready (exit 127)".
    const char message[] = "cannot run the program\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}

}  // namespace

bool path_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Example: /opt/t/tarvo and tarvo-wallsim give /opt/t/tarvo-wallsim; if /proc/self/exe cannot be
// read, the bare name is returned, which execv resolves from the current directory.
std::string ChildProcess::program_beside_executable(const std::string& name) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    return (self.parent_path() / name).string();
}

std::unique_ptr<ChildProcess> ChildProcess::start(const Options& options, std::string& error) {
    // at(0) throws std::out_of_range on an empty argv. The access check runs before fork, so a
    // missing program gets a message saying what to build instead of an exit code.
    const std::string& program = options.argv.at(0);
    if (::access(program.c_str(), X_OK) != 0) {
        error = "cannot run " + program + " (" + std::strerror(errno) + "); build " + options.name +
                " beside this program";
        return nullptr;
    }
    // execv wants non-const char*, so the arguments are copied into strings this function owns;
    // the pointers stay valid in the forked child until it execs.
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; the copies dup2 makes on
    // descriptors 1 and 2 lack the flag, so only those survive exec.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = options.name + ": cannot make a pipe (" + std::strerror(errno) + ")";
        return nullptr;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) exec_child(parent, output[1], program.c_str(), argv.data());
    ::close(output[1]);
    // With the parent's write end already closed, the read end reaches end-of-file once the child
    // closes its copies; a failed fork closes the read end too.
    if (pid < 0) {
        error = options.name + ": cannot start a process (" + std::strerror(errno) + ")";
        ::close(output[0]);
        return nullptr;
    }
    // The constructor is private, hence new rather than make_unique; from here on the destructor's
    // stop covers every failure.
    std::unique_ptr<ChildProcess> child{new ChildProcess(pid, output[0])};
    if (!child->wait_ready(options, error)) return nullptr;  // its destructor cleans up
    return child;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::wait_ready(const Options& options, std::string& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.ready_timeout_ms);
    std::string output;
    // The test is asked once before any output, so a test that looks for a file can pass at once.
    bool ready = options.ready(output);
    bool open = true;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // Seconds are whole: a timeout of 2500 ms reports 2 s.
            error = options.name + " did not get ready within " + std::to_string(options.ready_timeout_ms / 1000) + " s";
            break;
        }
        if (!open) {  // it wrote its last; is it still there?
            int status = 0;
            // After end-of-file the child is reaped without blocking; clearing pid_ keeps stop
            // from signalling a process that is gone.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = options.name + " ended before it was ready (exit " + std::to_string(exit_code_of(status)) + ")";
                break;
            }
        }
        pollfd p{output_fd_, POLLIN, 0};
        // While the pipe is open, poll waits up to 50 ms or the time left; after end-of-file a 50
        // ms sleep paces the ready checks instead.
        const int polled = open ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kReadyPollMs))) : 0;
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(kReadyPollMs));
        // An interrupted poll just goes round the loop again.
        if (polled < 0 && errno != EINTR) {
            error = options.name + ": " + std::strerror(errno);
            break;
        }
        if (polled > 0) {
            char chunk[512];
            const ssize_t n = ::read(output_fd_, chunk, sizeof chunk);
            if (n > 0) {
                output.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0) {
                open = false;
            } else if (errno != EINTR && errno != EAGAIN) {
                error = options.name + ": " + std::strerror(errno);
                break;
            }
        }
        ready = options.ready(output);
    }
    // Once ready it has nothing more to say to us; a closed pipe costs it nothing.
    ::close(output_fd_);
    output_fd_ = -1;
    if (!ready) {
        // Trailing newlines are trimmed; output made only of newlines adds nothing.
        if (auto end = output.find_last_not_of('\n'); end != std::string::npos) error += ": " + output.substr(0, end + 1);
        stop();
    }
    return ready;
}

void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
        int status = 0;
        pid_t done = 0;
        // Checks every 5 ms for up to 3 s; if waitpid reports an error, the loop ends and no
        // SIGKILL follows.
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // With pid_ and output_fd_ at -1, later calls, the destructor's included, do nothing.
        pid_ = -1;
    }
    if (output_fd_ >= 0) {
        ::close(output_fd_);
        output_fd_ = -1;
    }
}

}  // namespace tarvo
