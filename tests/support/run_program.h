/*
 * Forks and executes a program with its stdout and stderr on separate pipes, reads both until each
 * reaches end of file or the time bound passes, then reaps the child. A child still running at the
 * bound is killed with SIGKILL, and any end by a signal reports exit code -1.
 */
#pragma once
// Runs a program with a time bound and collects its exit code and output.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::testing {

struct ProgramResult {
    int exit_code = -1;  // -1: killed at the time bound
    std::string out, err;
};

// Binaries are looked up in TARVO_BIN_DIR, or in the current directory when it is unset.
inline std::string bin_path(const std::string& name) {
    const char* dir = std::getenv("TARVO_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// `env` holds "NAME=value" settings for the child only; "NAME=" with nothing after the
// sign removes NAME.
inline ProgramResult run_program(const std::vector<std::string>& argv, int timeout_ms = 20000,
                                 const std::vector<std::string>& env = {}) {
    int out_pipe[2], err_pipe[2];
    // If either pipe cannot be made, the result is the default one: exit code -1 and no output.
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        for (const auto& setting : env) {
            auto eq = setting.find('=');
            std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
            if (value.empty()) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), value.c_str(), 1);
        }
        // execv searches no PATH, so argv[0] must be a path such as bin_path gives; if it cannot
        // run, the child exits 127.
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ProgramResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At the bound the child is killed and reading stops; waitpid below then sees the signal
        // and reports -1.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // A time-out or a failed poll just goes round again to recheck the deadline.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is accepted so that end of file is read as 0 bytes and the pipe is closed;
            // poll ignores entries whose fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace tarvo::testing
