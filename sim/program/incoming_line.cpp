/*
 * Stamps each byte from the PC with the moment it would finish arriving; deliver_due releases
 * bytes from the shared queue in that order once they are due.
 */
#include "incoming_line.h"

#include <algorithm>

namespace tarvo::sim {

void IncomingLine::accept(const LineBytes& bytes, double now_ms) {
    // A write that comes while the line is still busy starts after the earlier bytes: busy until
    // 10 and written at 4, the first byte is due at 10 plus one byte time.
    double at = paced_ ? std::max(now_ms, line_busy_until_ms_) : now_ms;
    for (auto value : bytes) {
        if (paced_) at += kByteTimeMs;  // the byte is in once its stop bit is
        queue_.push_back({at, value});
    }
    line_busy_until_ms_ = std::max(line_busy_until_ms_, at);
}

void IncomingLine::deliver_due(double now_ms, const std::function<void(std::uint8_t, double)>& arrived) {
    while (!queue_.empty() && queue_.front().due_ms <= now_ms) {
        const TimedByte b = queue_.front();
        queue_.pop_front();
        last_in_ms_ = b.due_ms;
        ++bytes_in_;
        arrived(b.value, b.due_ms);
    }
}

}  // namespace tarvo::sim
