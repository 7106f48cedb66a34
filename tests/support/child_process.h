#pragma once
// Runs a piece of a test in a forked process, for what only a second process can show
// (locks, a parent that dies). Every wait is bounded.
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::testing {

// Waits up to timeout_ms for the child to end; its exit code, 128 + signal, or -1 on time-out.
inline int wait_child(pid_t pid, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Forks, runs `body` in the child and ends the child with its result; the parent gets the pid.
inline pid_t start_child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// Runs `body` in a child process and returns its result (see wait_child).
inline int run_in_child(const std::function<int()>& body, int timeout_ms = 20000) {
    pid_t pid = start_child(body);
    if (pid < 0) return -1;
    int result = wait_child(pid, timeout_ms);
    if (result == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return result;
}

}  // namespace tarvo::testing
