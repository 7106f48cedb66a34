#include "core/timing.h"

#include <algorithm>

namespace tarvo {

Timing::Timing(Clock& clock, Host& host)
    : clock_(clock), host_(host), frequency_(clock.frequency()), start_reading_(clock.counter()) {}

std::int64_t Timing::read_counter() {
    std::int64_t t1 = clock_.counter();
    (void)clock_.counter();
    // Some multi-core machines let the counter step back; read again when it did.
    if (t1 < last_reading_) t1 = clock_.counter();
    last_reading_ = t1;
    return t1;
}

double Timing::to_ms(std::int64_t count) const {
    if (frequency_ <= 0) return 0.0;
    // Fixed point with four decimals, as the counter's users expect.
    // Whole seconds and the rest apart, so that the product cannot overflow.
    constexpr std::int64_t kPerSecond = 10'000'000;
    const std::int64_t ten_thousandths =
        count / frequency_ * kPerSecond + count % frequency_ * kPerSecond / frequency_;
    return static_cast<double>(ten_thousandths) / 10000.0;
}

double Timing::time_ms() { return to_ms(read_counter()); }

long Timing::timer_ticks() {
    return static_cast<long>((time_ms() - to_ms(start_reading_)) / 100.0);
}

void Timing::wait_ms(double n) {
    double target = time_ms() + n;
    if (time_ms() >= target) return;
    for (;;) {
        host_.process_events();
        double now = time_ms();
        if (now >= target) return;
        host_.idle(target - now);
    }
}

void Timing::wait_link_ms(double n) {
    double target = time_ms() + n;
    if (time_ms() >= target) return;
    for (;;) {
        host_.process_events();
        if (link_) link_->link_poll();
        double now = time_ms();
        if (now >= target) return;
        if (link_)
            link_->wait_turn(target - now);
        else
            host_.idle(target - now);
    }
}

}  // namespace tarvo
