/*
 * Starts tarvo-wallsim as a child process with a serial path, a control path and extra options,
 * and waits for it to print "ready". It then answers one JSON request per control() call over a
 * Unix socket, and stop() or the destructor ends it. TempDir creates a unique folder under the
 * system temp directory and removes it with everything inside.
 */
#pragma once
// A tarvo-wallsim child process for a test: started on a temporary folder, ready once it
// says so, asked over its control socket, stopped with SIGTERM when the test ends.
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::testing {

class WallsimProcess {
public:
    // `serial` and `control` are paths; extra options follow them.
    WallsimProcess(const std::string& serial, const std::string& control, std::vector<std::string> extra) {
        // When TARVO_BIN_DIR is unset, the simulator is looked for in the current directory.
        const char* dir = std::getenv("TARVO_BIN_DIR");
        std::string program = std::string(dir ? dir : ".") + "/tarvo-wallsim";
        std::vector<std::string> argv = {program, "--serial", serial, "--control", control};
        argv.insert(argv.end(), extra.begin(), extra.end());
        control_ = control;
        int out[2];
        // If the pipe cannot be made, pid_ stays -1 and ready_ stays false, so stop() does
        // nothing.
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child's standard output goes into the pipe. If execv fails, the child exits with
        // 127, which closes the pipe, and wait_for_ready then reads end of file and returns false.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent closes its own write end first, so that read can return 0 once the child has
        // gone.
        ready_ = wait_for_ready(out[0]);
        ::close(out[0]);
    }
    ~WallsimProcess() { stop(); }
    WallsimProcess(const WallsimProcess&) = delete;
    WallsimProcess& operator=(const WallsimProcess&) = delete;

    bool ready() const { return ready_; }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // Up to 500 checks, 10 ms apart (about 5 s), before SIGKILL.
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // One request, one answer; {"ok":false} when the socket cannot be reached.
    nlohmann::json control(const nlohmann::json& request) const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed and at most sizeof sun_path - 1 bytes are copied, so the path always ends
        // with a terminator. A longer path is cut short.
        control_.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return {{"ok", false}, {"error", "no control socket"}};
        }
        std::string line = request.dump() + "\n";
        (void)!::write(fd, line.data(), line.size());
        // Reads one byte at a time until a newline, end of file, an error, or 5 s without data.
        std::string answer;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        ::close(fd);
        // Parsing with exceptions off returns a discarded value for a bad or empty answer instead
        // of throwing.
        return nlohmann::json::parse(answer, nullptr, false);
    }

private:
    bool wait_for_ready(int fd) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        pollfd p{fd, POLLIN, 0};
        while (std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            text.append(buf, static_cast<std::size_t>(n));
            // The whole output so far is searched, so "ready" is found even when it arrives split
            // across two reads.
            if (text.find("ready") != std::string::npos) return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    bool ready_ = false;
    std::string control_;
};

// A fresh temporary folder, removed with the object.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
        // If mkdtemp fails, path stays empty.
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

}  // namespace tarvo::testing
