/*
 * Reads std::chrono::steady_clock in 100 ns ticks, matching frequency()'s 10,000,000 a second;
 * integer division drops the remainder, so 250 ns give 2 ticks.
 */
#include "platform/steady_clock.h"

#include <chrono>

namespace tarvo {

std::int64_t SteadyClock::counter() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

}  // namespace tarvo
