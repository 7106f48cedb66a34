#pragma once
// Runs the built tarvo-wallsim for an integration test and talks to it: the simulated port
// (raw pseudo-terminal, wire bytes only) and the control socket (JSON lines). Every wait is
// bounded; the destructor kills a simulator that is still running and removes its folder.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tarvo::testing {

using WireBytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

inline double ms_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Milliseconds left until deadline, at least 0, as poll() wants them.
inline int ms_left(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) + 1 : 0;
}

// Wire helpers: frames as the PC sends them.
inline std::uint8_t wire_checksum(const WireBytes& bytes) {
    unsigned sum = 0;
    for (auto b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}
inline std::uint8_t command_byte(int command, int address, bool high) {
    return static_cast<std::uint8_t>(command + (high ? 128 : 0) + ((address >> 3) & 96));
}
inline WireBytes connect_frame(int x, int y) {
    return {0x11, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
}
inline WireBytes read_frame(int x, int y, int command, int address, int count, bool high = false) {
    return {0x13, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), command_byte(command, address, high),
            static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(count)};
}
// The reply a correct module gives to read_frame(...) with these data bytes.
inline WireBytes read_reply(const WireBytes& request, const WireBytes& data) {
    WireBytes reply = request;
    reply.insert(reply.end(), data.begin(), data.end());
    reply.push_back(wire_checksum(reply));
    return reply;
}
inline WireBytes write_frame(int x, int y, int command, int address, const WireBytes& data, bool high = false) {
    WireBytes frame{0x12, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                    command_byte(command, address, high), static_cast<std::uint8_t>(address & 0xFF),
                    static_cast<std::uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(wire_checksum(frame));
    return frame;
}

// The simulated COM port, opened like the operator program opens it: raw, 19200 8N1.
class WallsimPort {
public:
    WallsimPort() = default;
    WallsimPort(const WallsimPort&) = delete;
    WallsimPort& operator=(const WallsimPort&) = delete;
    ~WallsimPort() { close(); }

    bool open(const std::string& path, std::string& error) {
        close();
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) {
            error = path + ": not a terminal";
            close();
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, B19200);
        ::cfsetospeed(&tio, B19200);
        ::tcsetattr(fd_, TCSANOW, &tio);
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }

    bool write(const WireBytes& bytes) {
        std::size_t done = 0;
        auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && SteadyClock::now() < deadline) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` bytes have come or timeout_ms has passed; returns what came.
    WireBytes read_exact(std::size_t count, int timeout_ms) {
        WireBytes out;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms_left(deadline)) <= 0) break;
            read_into(out, count - out.size());
        }
        return out;
    }
    // Everything that arrives within window_ms.
    WireBytes read_for(int window_ms) {
        WireBytes out;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(window_ms);
        for (int left; (left = ms_left(deadline)) > 0;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) break;
            if (!read_into(out, 1 << 16)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }
    // Reads until the line has been quiet for quiet_ms (at most max_ms in all).
    WireBytes read_until_quiet(int quiet_ms, int max_ms) {
        WireBytes out;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(max_ms);
        while (ms_left(deadline) > 0) {
            auto more = read_for(quiet_ms);
            if (more.empty()) break;
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    // Sends a request and waits for a reply of reply_size bytes.
    WireBytes exchange(const WireBytes& request, std::size_t reply_size, int timeout_ms = 500) {
        if (!write(request)) return {};
        return read_exact(reply_size, timeout_ms);
    }

private:
    bool read_into(WireBytes& out, std::size_t most) {
        std::uint8_t chunk[4096];
        ssize_t n = ::read(fd_, chunk, std::min(most, sizeof chunk));
        if (n <= 0) return false;
        out.insert(out.end(), chunk, chunk + n);
        return true;
    }
    int fd_ = -1;
};

// A client of the control socket.
class WallsimControl {
public:
    WallsimControl() = default;
    WallsimControl(const WallsimControl&) = delete;
    WallsimControl& operator=(const WallsimControl&) = delete;
    ~WallsimControl() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool connect(const std::string& path, std::string& error) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Sends raw text (one or more lines) without waiting.
    bool send_text(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // The next answer line, parsed; a discarded value on time-out or bad JSON.
    nlohmann::json next_answer(int timeout_ms = 5000) {
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                auto line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return nlohmann::json::parse(line, nullptr, false);
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms_left(deadline)) <= 0) return nlohmann::json::value_t::discarded;
            char chunk[65536];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return nlohmann::json::value_t::discarded;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    nlohmann::json request(const nlohmann::json& request, int timeout_ms = 5000) {
        if (!send_text(request.dump() + "\n")) return nlohmann::json::value_t::discarded;
        return next_answer(timeout_ms);
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// One tarvo-wallsim process in a fresh temporary folder with its port, control socket and
// sensor socket inside.
class WallsimProcess {
public:
    WallsimProcess() {
        char pattern[] = "/tmp/wallsim.XXXXXX";
        if (char* made = ::mkdtemp(pattern)) dir_ = made;
    }
    WallsimProcess(const WallsimProcess&) = delete;
    WallsimProcess& operator=(const WallsimProcess&) = delete;
    ~WallsimProcess() {
        kill();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    static std::string program() {
        const char* bin = std::getenv("TARVO_BIN_DIR");
        return std::string(bin ? bin : ".") + "/tarvo-wallsim";
    }

    const std::string& dir() const { return dir_; }
    std::string port_path() const { return dir_ + "/port"; }
    std::string control_path() const { return dir_ + "/control"; }
    std::string sensor_path() const { return dir_ + "/sensor"; }
    pid_t pid() const { return pid_; }

    // Starts with --serial, --control and --sensor in the folder plus `extra` options, and waits
    // for "tarvo-wallsim: ready".
    bool start(const std::vector<std::string>& extra, std::string& error, int timeout_ms = 10000) {
        std::vector<std::string> args{"--serial", port_path(), "--control", control_path(), "--sensor",
                                      sensor_path()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!spawn(args, error)) return false;
        std::string out;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.find("tarvo-wallsim: ready\n") == std::string::npos) {
            pollfd p{stdout_fd_, POLLIN, 0};
            char chunk[256];
            ssize_t n = 0;
            if (::poll(&p, 1, ms_left(deadline)) <= 0 || (n = ::read(stdout_fd_, chunk, sizeof chunk)) <= 0) {
                error = "tarvo-wallsim did not report ready (output: \"" + out + "\")";
                kill();
                return false;
            }
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Runs the program with `args` only and returns its exit status (-1 on time-out).
    int run_to_exit(const std::vector<std::string>& args, std::string& output, int timeout_ms = 10000) {
        std::string error;
        if (!spawn(args, error, true)) return -1;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        char chunk[512];
        for (;;) {
            pollfd p{stdout_fd_, POLLIN, 0};
            if (::poll(&p, 1, ms_left(deadline)) <= 0) break;
            ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            output.append(chunk, static_cast<std::size_t>(n));
        }
        return wait_exit(ms_left(deadline));
    }

    // Sends `signal` and waits for the exit; the exit status, or -1 when it did not end in time.
    int stop(int signal = SIGTERM, int timeout_ms = 5000) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        return wait_exit(timeout_ms);
    }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (stdout_fd_ >= 0) ::close(stdout_fd_);
        stdout_fd_ = -1;
    }

    // CPU time the process has used so far, in seconds (from /proc).
    double cpu_seconds() const {
        std::string path = "/proc/" + std::to_string(pid_) + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f) return -1.0;
        char text[1024] = {};
        std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        std::string stat(text, n);
        auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) return -1.0;
        // Fields after the command name: state is field 3, utime 14, stime 15.
        std::vector<std::string> fields;
        std::size_t pos = close_paren + 2;
        while (pos < stat.size()) {
            auto space = stat.find(' ', pos);
            fields.push_back(stat.substr(pos, space - pos));
            if (space == std::string::npos) break;
            pos = space + 1;
        }
        if (fields.size() < 13) return -1.0;
        double ticks = std::stod(fields[11]) + std::stod(fields[12]);
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    bool spawn(const std::vector<std::string>& args, std::string& error, bool merge_stderr = false) {
        if (dir_.empty()) {
            error = "no temporary folder";
            return false;
        }
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return false;
        }
        std::string path = program();
        std::vector<char*> argv;
        argv.push_back(path.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that dies (a sanitizer's abort) takes its simulator along: an orphan would
            // hold ctest's output pipe open and stall the whole run.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            if (merge_stderr) ::dup2(pipe_fds[1], STDERR_FILENO);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        stdout_fd_ = pipe_fds[0];
        if (pid_ < 0) {
            error = "fork failed";
            return false;
        }
        return true;
    }

    int wait_exit(int timeout_ms) {
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (stdout_fd_ >= 0) ::close(stdout_fd_);
                stdout_fd_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (ms_left(deadline) == 0) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string dir_;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
};

}  // namespace tarvo::testing
