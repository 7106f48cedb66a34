#pragma once
// When each reply byte leaves the simulated interface. A real line carries 10 bits a byte
// (start, 8 data, stop) at 19200 baud, so a reply cannot begin before the request that
// asked for it has fully arrived, and its bytes follow each other about 0.52 ms apart.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarvo::sim {

using LineBytes = std::vector<std::uint8_t>;

inline constexpr double kByteTimeMs = 10.0 * 1000.0 / 19200.0;  // about 0.52 ms
// Time a module takes to decode a request and start its answer.
inline constexpr double kModuleLatencyMs = 1.0;

// Bytes of the request a reply answers, from the reply's lead byte: a read reply (0x13) answers
// the six-byte read frame, a connect reply (0x11) the three-byte connect frame, anything else
// is the interface's echo of the one-byte probe.
std::size_t request_length_for_reply(const LineBytes& reply);

class ReplySchedule {
public:
    // paced = false (--fast): every reply is due at once, with no module latency.
    explicit ReplySchedule(bool paced);

    // Queues `reply` to a request of which `request_length` bytes are still to cross the line
    // after now_ms (0 when now_ms is the moment its last byte arrived, as the incoming line
    // model reports it); `extra_delay_ms` comes from an injected line fault. Replies never
    // overlap: one that is due while another is still being sent follows it.
    void queue_reply(const LineBytes& reply, std::size_t request_length, double now_ms, double extra_delay_ms);

    // Removes and returns the bytes due at or before now_ms, in order.
    LineBytes take_due(double now_ms);

    // When the next queued byte is due; negative when nothing is queued.
    double next_due_ms() const;
    bool empty() const { return queue_.empty(); }

private:
    struct TimedByte {
        double due_ms;
        std::uint8_t value;
    };
    bool paced_;
    double line_free_ms_ = 0.0;  // when the outgoing line finishes the last queued byte
    std::deque<TimedByte> queue_;
};

}  // namespace tarvo::sim
