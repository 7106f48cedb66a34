#pragma once
// The high-resolution counter every wait and time-out is measured on.
#include <cstdint>

namespace tarvo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t counter() = 0;
    // Counts per second; 0 means the machine has no usable counter.
    virtual std::int64_t frequency() = 0;
};

}  // namespace tarvo
