#pragma once
// Time and waiting. Every wait lets the UI run its events on each turn; between turns it
// blocks until the next event, port input or deadline instead of spinning.
#include "platform/clock.h"
#include "platform/host.h"

#include <cstdint>

namespace tarvo {

// What a link-polling wait needs from the link.
class LinkPump {
public:
    virtual ~LinkPump() = default;
    virtual void link_poll() = 0;
    // Block for at most `max_ms`: on port input while a transfer is in flight, on UI
    // events otherwise.
    virtual void wait_turn(double max_ms) = 0;
};

class Timing {
public:
    Timing(Clock& clock, Host& host);

    // Milliseconds on the performance counter, fixed point with four decimals.
    double time_ms();
    // Waits n ms; the UI runs on every turn; the link is not polled.
    void wait_ms(double n);
    // Waits n ms; the UI runs and the link is polled on every turn.
    void wait_link_ms(double n);
    // Polls the link in turns of at most 1 ms, like wait_link_ms, but ends as soon as
    // `done` holds after a poll. true when it did, false when `max_ms` ran out first.
    template <typename Done>
    bool wait_link_until(Done done, double max_ms);
    // 100 ms ticks since start. Kept from the clock so that every front end has them,
    // with or without a window timer.
    long timer_ticks();

    void set_link(LinkPump* link) { link_ = link; }
    Clock& clock() { return clock_; }
    Host& host() { return host_; }

private:
    std::int64_t read_counter();
    double to_ms(std::int64_t count) const;

    Clock& clock_;
    Host& host_;
    LinkPump* link_ = nullptr;
    std::int64_t frequency_;
    std::int64_t last_reading_ = 0;
    std::int64_t start_reading_;
};

template <typename Done>
bool Timing::wait_link_until(Done done, double max_ms) {
    const double target = time_ms() + max_ms;
    for (;;) {
        host_.process_events();
        if (link_) link_->link_poll();
        if (done()) return true;
        const double now = time_ms();
        if (now >= target) return false;
        if (link_)
            link_->wait_turn(target - now);
        else
            host_.idle(target - now);
    }
}

}  // namespace tarvo
