#pragma once
// An in-memory serial port on simulated time. A test scripts what arrives and when;
// a responder can answer each write like a module would. Waiting on it moves the clock
// to the next delivery, so reply timing is exact and no test sleeps.
#include "platform/fakes/fake_clock.h"
#include "platform/serial_port.h"

#include <deque>
#include <functional>
#include <set>

namespace tarvo {

class ScriptedPort : public SerialPort {
public:
    struct Write {
        double at_ms;
        Bytes bytes;
    };

    explicit ScriptedPort(FakeClock& clock) : clock_(clock) {}

    // `bytes` become readable at simulated time `at_ms`.
    void deliver_at(double at_ms, Bytes bytes);
    void deliver_after(double delay_ms, Bytes bytes) { deliver_at(clock_.now_ms() + delay_ms, std::move(bytes)); }
    // Called with every write and the time it happened (with `line_paced`: the time its last
    // byte has left the line); schedules replies.
    std::function<void(ScriptedPort&, const Bytes&, double)> responder;
    // Writes take their wire time at 19200 baud, one after the other, like a real line.
    bool line_paced = false;
    // When set, write() reports failure.
    bool refuse_writes = false;

    bool is_open() const override { return open_; }
    int bytes_waiting() override;
    Bytes read_all() override;
    bool write(const Bytes& bytes) override;
    void close() override { open_ = false; }
    void wait_input(int wanted, double max_ms) override;
    void drain() override {}
    double output_pending_ms() override;

    const std::vector<Write>& writes() const { return writes_; }
    // All written bytes, concatenated.
    Bytes written() const;
    int wait_calls() const { return wait_calls_; }

private:
    void take_arrivals();

    FakeClock& clock_;
    bool open_ = true;
    Bytes input_;
    std::deque<std::pair<double, Bytes>> pending_;  // kept in time order
    std::vector<Write> writes_;
    int wait_calls_ = 0;
    double line_free_ms_ = 0.0;
};

// Maps device paths to prepared ports; an unknown path cannot be opened, a path in `busy`
// is held by another program.
class FakePortOpener : public SerialPortOpener {
public:
    std::function<std::unique_ptr<SerialPort>(const std::string& path)> make;
    std::set<std::string> busy;
    std::vector<std::string> opened;  // every path asked for, opened or not

    std::unique_ptr<SerialPort> open(const std::string& path, std::string& error) override {
        bool is_busy = false;
        return open_reporting_busy(path, error, is_busy);
    }
    std::unique_ptr<SerialPort> open_reporting_busy(const std::string& path, std::string& error,
                                                    bool& is_busy) override {
        opened.push_back(path);
        is_busy = busy.count(path) > 0;
        if (is_busy) {
            error = path + ": " + kPortBusyReason;
            return nullptr;
        }
        auto port = make ? make(path) : nullptr;
        if (!port) error = path + ": No such file or directory";
        return port;
    }
};

}  // namespace tarvo
