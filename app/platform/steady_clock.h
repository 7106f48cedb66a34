#pragma once
#include "platform/clock.h"

namespace tarvo {

// The monotonic clock of the C++ library, counted in 100 ns steps.
class SteadyClock : public Clock {
public:
    std::int64_t counter() override;
    std::int64_t frequency() override { return 10'000'000; }
};

}  // namespace tarvo
