/*
 * Simulates a serial port on the FakeClock: scripted deliveries wait in time order until the clock
 * reaches them, and writes are logged and handed to an optional responder. wait_input moves the
 * clock forward just far enough for the wanted input. Every reader first moves due deliveries into
 * the input buffer.
 */
#include "platform/fakes/scripted_port.h"

#include <algorithm>

namespace tarvo {

void ScriptedPort::deliver_at(double at_ms, Bytes bytes) {
    // upper_bound places a delivery after others at the same time, so equal-time deliveries keep
    // their scripted order.
    auto pos = std::upper_bound(pending_.begin(), pending_.end(), at_ms,
                                [](double t, const auto& p) { return t < p.first; });
    pending_.insert(pos, {at_ms, std::move(bytes)});
}

void ScriptedPort::take_arrivals() {
    while (!pending_.empty() && pending_.front().first <= clock_.now_ms()) {
        auto& b = pending_.front().second;
        input_.insert(input_.end(), b.begin(), b.end());
        pending_.pop_front();
    }
}

int ScriptedPort::bytes_waiting() {
    take_arrivals();
    return open_ ? static_cast<int>(input_.size()) : 0;
}

Bytes ScriptedPort::read_all() {
    take_arrivals();
    Bytes out;
    out.swap(input_);
    return out;
}

bool ScriptedPort::write(const Bytes& bytes) {
    if (!open_ || refuse_writes) return false;
    writes_.push_back({clock_.now_ms(), bytes});
    double at = clock_.now_ms();
    if (line_paced) {
        // Ten bits per byte at 19.2 kbit/s: a 96-byte write at 0 ms holds the line until 50 ms,
        // and the responder is told 50.
        constexpr double kByteMs = 10.0 / 19.2;
        line_free_ms_ = std::max(line_free_ms_, at) + static_cast<double>(bytes.size()) * kByteMs;
        at = line_free_ms_;
    }
    if (responder) responder(*this, bytes, at);
    return true;
}

double ScriptedPort::output_pending_ms() { return line_paced ? std::max(0.0, line_free_ms_ - clock_.now_ms()) : 0.0; }

void ScriptedPort::wait_input(int wanted, double max_ms) {
    ++wait_calls_;
    take_arrivals();
    double until = clock_.now_ms() + std::max(0.0, max_ms);
    // Each scripted delivery is a moment something arrives; stop at the one that completes
    // what is wanted, or at the bound.
    std::size_t have = input_.size();
    for (const auto& [at, bytes] : pending_) {
        // Example: 2 bytes held, 10 wanted, deliveries of 4 at 5 ms and 6 at 8 ms, bound 100 ms:
        // the clock moves to 8 ms.
        if (at >= until || have >= static_cast<std::size_t>(std::max(wanted, 0))) break;
        have += bytes.size();
        if (have >= static_cast<std::size_t>(wanted)) until = at;
    }
    // When enough input is already there, the clock stays where it is.
    if (static_cast<int>(input_.size()) >= wanted) return;
    clock_.advance_to(until);
    take_arrivals();
}

Bytes ScriptedPort::written() const {
    Bytes all;
    for (const auto& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

}  // namespace tarvo
