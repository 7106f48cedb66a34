#pragma once
// Simulated time for deterministic tests: it moves only when something waits.
#include "platform/clock.h"

#include <cmath>

namespace tarvo {

class FakeClock : public Clock {
public:
    static constexpr std::int64_t kFrequency = 10'000'000;  // 100 ns per count

    std::int64_t counter() override { return std::llround(now_ms_ * (kFrequency / 1000.0)); }
    std::int64_t frequency() override { return frequency_; }

    double now_ms() const { return now_ms_; }
    void advance(double ms) { if (ms > 0) now_ms_ += ms; }
    void advance_to(double ms) { if (ms > now_ms_) now_ms_ = ms; }
    void set_frequency(std::int64_t f) { frequency_ = f; }

private:
    double now_ms_ = 1000.0;
    std::int64_t frequency_ = kFrequency;
};

}  // namespace tarvo
