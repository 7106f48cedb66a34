#include "reply_schedule.h"

#include <algorithm>

namespace tarvo::sim {

std::size_t request_length_for_reply(const LineBytes& reply) {
    if (reply.empty()) return 0;
    switch (reply.front()) {
    case 0x13: return 6;
    case 0x11: return 3;
    default: return 1;
    }
}

ReplySchedule::ReplySchedule(bool paced) : paced_(paced) {}

void ReplySchedule::queue_reply(const LineBytes& reply, std::size_t request_length, double now_ms,
                                double extra_delay_ms) {
    if (!paced_) {
        // Extra delay is a fault, so it holds even without pacing.
        double due = std::max(now_ms + extra_delay_ms, line_free_ms_);
        for (auto value : reply) queue_.push_back({due, value});
        line_free_ms_ = due;
        return;
    }
    // Whatever of the request is still on its way arrives first; earlier frames still on the
    // line are the incoming line model's business.
    double start = now_ms + static_cast<double>(request_length) * kByteTimeMs + kModuleLatencyMs + extra_delay_ms;
    start = std::max(start, line_free_ms_);
    for (std::size_t k = 0; k < reply.size(); ++k)
        queue_.push_back({start + static_cast<double>(k + 1) * kByteTimeMs, reply[k]});
    line_free_ms_ = start + static_cast<double>(reply.size()) * kByteTimeMs;
}

LineBytes ReplySchedule::take_due(double now_ms) {
    LineBytes out;
    while (!queue_.empty() && queue_.front().due_ms <= now_ms) {
        out.push_back(queue_.front().value);
        queue_.pop_front();
    }
    return out;
}

double ReplySchedule::next_due_ms() const { return queue_.empty() ? -1.0 : queue_.front().due_ms; }

}  // namespace tarvo::sim
