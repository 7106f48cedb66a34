#include "core/wait_window.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>

namespace tarvo {
namespace {

long local_seconds_since_midnight() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
}

}  // namespace

WaitWindow::WaitWindow(Timing& timing, WaitWindowView& view)
    : seconds_since_midnight(local_seconds_since_midnight), timing_(timing), view_(view) {}

std::string WaitWindow::countdown_caption(int countdown_tenths) {
    // Whole seconds, halves to even, three digits.
    long whole = std::lrint(countdown_tenths / 10.0);
    char text[16];
    std::snprintf(text, sizeof text, "SEC: %03ld", whole);
    return text;
}

int WaitWindow::wait_yes_no(int mode, const std::string& text, int seconds) {
    const int buttons = mode & 15;
    const bool poll_link = (mode & kNoLinkPolling) == 0;
    answer_ = kNone;
    countdown_ = seconds * 10;
    view_.show(countdown_caption(countdown_), text, buttons != 0, buttons == 2);
    while (countdown_ >= 1) {
        view_.set_caption(countdown_caption(countdown_));
        if (poll_link)
            timing_.wait_link_ms(100);
        else
            timing_.wait_ms(100);
        // A button or a click may have ended the countdown inside the wait.
        if (countdown_ >= 1) --countdown_;
    }
    view_.hide();
    return answer_;
}

void WaitWindow::display(const std::string& caption, const std::string& text, long seconds) {
    display_started_ = seconds_since_midnight();
    display_seconds_ = seconds;
    display_timer = display_started_ + seconds;
    view_.show(caption, text, false, false);
}

void WaitWindow::timer_tick(long now_seconds) {
    if (display_timer == 0) return;
    // Counted as time elapsed since the notice began, so a notice that runs past
    // midnight still ends (the time of day starts again at 0 there).
    constexpr long kDay = 24 * 3600;
    const long elapsed = ((now_seconds - display_started_) % kDay + kDay) % kDay;
    if (elapsed >= display_seconds_) {
        view_.hide();
        display_timer = 0;
    }
}

void WaitWindow::yes_Click() {
    answer_ = kYes;
    countdown_ = 0;
}

void WaitWindow::No_Click() {
    answer_ = kNo;
    countdown_ = 0;
}

}  // namespace tarvo
