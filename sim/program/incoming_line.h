#pragma once
// The PC's side of the line as the modules hear it. The operator program writes a frame in one
// piece, but the wire carries it at 19200 baud: each byte arrives no earlier than one byte time
// after the one before it, and a frame acts only once its last byte has arrived. A long run of
// writes (the gamma tables, 24 frames of 71 bytes) therefore keeps the line busy for almost a
// second, and a read queued behind it is heard only after it.
#include <cstdint>
#include <deque>
#include <functional>

#include "reply_schedule.h"

namespace tarvo::sim {

class IncomingLine {
public:
    // paced = false (--fast): every byte arrives the moment it is read.
    explicit IncomingLine(bool paced) : paced_(paced) {}

    // Bytes read from the terminal at now_ms (monotonic milliseconds).
    void accept(const LineBytes& bytes, double now_ms);
    // Hands every byte that has finished arriving by now_ms to `arrived`, one at a time, in
    // order, with the moment its stop bit ended.
    void deliver_due(double now_ms, const std::function<void(std::uint8_t, double)>& arrived);
    // When the next byte finishes arriving; negative when the line is idle.
    double next_arrival_ms() const { return queue_.empty() ? -1.0 : queue_.front().due_ms; }

    // What the control request "line" reports: the moment the last delivered byte finished
    // arriving (0 before any), and the number of bytes delivered.
    double last_in_ms() const { return last_in_ms_; }
    std::uint64_t bytes_in() const { return bytes_in_; }

private:
    struct TimedByte {
        double due_ms;
        std::uint8_t value;
    };
    bool paced_;
    double line_busy_until_ms_ = 0.0;  // when the last accepted byte will have arrived
    double last_in_ms_ = 0.0;
    std::uint64_t bytes_in_ = 0;
    std::deque<TimedByte> queue_;
};

}  // namespace tarvo::sim
