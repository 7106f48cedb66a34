#pragma once
// The wall link's view of a serial port: write a byte string, count and read what is
// waiting. The program never touches a device except through this interface.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

using Bytes = std::vector<std::uint8_t>;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual bool is_open() const = 0;
    // Bytes in the operating system's input buffer.
    virtual int bytes_waiting() = 0;
    // Everything waiting, in one piece.
    virtual Bytes read_all() = 0;
    // The whole byte string in one operation; false when the port refused it.
    virtual bool write(const Bytes& bytes) = 0;
    virtual void close() = 0;
    // Blocks until at least `wanted` bytes are waiting or `max_ms` has passed. This is what
    // keeps a waiting link near 0 % CPU.
    virtual void wait_input(int wanted, double max_ms) = 0;
    // Blocks until every written byte has left the port.
    virtual void drain() = 0;
    // Milliseconds from now until every byte written so far has left the PC: the port's
    // transmit clock (10 bits a byte at the line's baud rate, counted from when the line is
    // free) or, where the driver can tell, its output queue, whichever is later. 0 when the
    // line is idle, or for a port that cannot know.
    virtual double output_pending_ms() { return 0.0; }
};

// What an open of a port another program holds says after the port's path.
inline constexpr const char* kPortBusyReason = "busy (used by another program)";

// Opens a port by device path with the interface's fixed settings
// (19200 baud, no parity, 8 data bits, 1 stop bit, DTR on, RTS off). The port is ours alone
// while open: a port another program holds does not open.
class SerialPortOpener {
public:
    virtual ~SerialPortOpener() = default;
    // nullptr and a reason in `error` when the port cannot be opened.
    virtual std::unique_ptr<SerialPort> open(const std::string& path, std::string& error) = 0;
    // As open(); `busy` tells a port held by another program from one that is missing or broken.
    virtual std::unique_ptr<SerialPort> open_reporting_busy(const std::string& path, std::string& error, bool& busy) {
        busy = false;
        return open(path, error);
    }
};

}  // namespace tarvo
