#include "platform/posix_serial_port.h"

#include "platform/serial_devices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tarvo {
namespace {

constexpr double kByteMs = 10.0 / 19.2;  // one byte at 19200 baud

double monotonic_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    ~PosixSerialPort() override { close(); }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool is_open() const override { return fd_ >= 0; }

    int bytes_waiting() override {
        int count = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0) return 0;
        return count;
    }

    Bytes read_all() override {
        Bytes out;
        if (fd_ < 0) return out;
        std::uint8_t chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                out.insert(out.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // EAGAIN: nothing more waiting; 0 or EIO: the other end went away
        }
        return out;
    }

    bool write(const Bytes& bytes) override {
        if (fd_ < 0) return false;
        // The transmit clock: these bytes follow whatever is still on the line. A pseudo-
        // terminal takes them at once, a real one through its driver's queue.
        const double now = monotonic_ms();
        line_free_ms_ = std::max(now, line_free_ms_) + static_cast<double>(bytes.size()) * kByteMs;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    void close() override {
        if (fd_ >= 0) {
            // A pseudo-terminal outlives our close (the simulator keeps its side open), and
            // so would the exclusive flag; the advisory lock goes with the descriptor.
            ::ioctl(fd_, TIOCNXCL);
            ::close(fd_);
            fd_ = -1;
        }
    }

    void wait_input(int wanted, double max_ms) override {
        if (fd_ < 0 || max_ms <= 0) return;
        const int waiting = bytes_waiting();
        if (waiting >= wanted) return;
        if (waiting > 0) {
            // poll() reports readable as long as anything is waiting, so a reply that has
            // begun would turn it into a spin; sleep until the rest is due on the line.
            const double rest_ms = (wanted - waiting) * kByteMs;
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(max_ms, rest_ms)));
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(max_ms / 1000.0);
        ts.tv_nsec = static_cast<long>(std::fmod(max_ms, 1000.0) * 1e6);
        int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) && bytes_waiting() == 0) {
            // A hung-up pseudo-terminal stays "readable" forever; do not spin on it.
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(max_ms));
        }
    }

    void drain() override {
        if (fd_ < 0) return;
        ::tcdrain(fd_);
        // A pseudo-terminal is drained at once; the line behind it still carries the bytes.
        const double pending = output_pending_ms();
        if (pending > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pending));
    }

    double output_pending_ms() override {
        double pending = std::max(0.0, line_free_ms_ - monotonic_ms());
        int queued = 0;
        if (fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0)
            pending = std::max(pending, queued * kByteMs);
        return pending;
    }

private:
    int fd_;
    double line_free_ms_ = 0.0;  // steady clock, ms: when the last written byte has left
};

}  // namespace

std::unique_ptr<SerialPort> PosixSerialPortOpener::open(const std::string& path, std::string& error) {
    bool busy = false;
    return open_reporting_busy(path, error, busy);
}

std::unique_ptr<SerialPort> PosixSerialPortOpener::open_reporting_busy(const std::string& path, std::string& error,
                                                                       bool& busy) {
    busy = false;
    const std::string busy_error = path + ": " + kPortBusyReason;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        busy = errno == EBUSY;  // another program set TIOCEXCL
        error = busy ? busy_error : open_failure_text(path, errno);
        return nullptr;
    }
    // Never probe or write into a line another program is using: frames would interleave.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        error = busy ? busy_error : path + ": cannot lock (" + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error = path + ": not a serial port (" + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = path + ": cannot set 19200 8N1 (" + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    // The interface draws its power from DTR. Pseudo-terminals have no modem lines,
    // so a refusal here is not an error.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &dtr);
    ::ioctl(fd, TIOCMBIC, &rts);
    ::tcflush(fd, TCIOFLUSH);
    ::ioctl(fd, TIOCEXCL);
    return std::make_unique<PosixSerialPort>(fd);
}

}  // namespace tarvo
