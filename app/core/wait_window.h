#pragma once
// The wait window: a timed yes/no question or a timed notice. This is its logic; a window
// or the console presents it through WaitWindowView.
#include "core/timing.h"

#include <functional>
#include <string>

namespace tarvo {

class WaitWindowView {
public:
    virtual ~WaitWindowView() = default;
    // Shows the window with its text; `buttons` false hides Yes and No; `focus_no` puts the
    // focus on No instead of Yes.
    virtual void show(const std::string& caption, const std::string& text, bool buttons, bool focus_no) = 0;
    virtual void set_caption(const std::string& caption) = 0;
    virtual void hide() = 0;
};

class WaitWindow {
public:
    enum Answer { kNone = 0, kYes = 1, kNo = 2 };
    static constexpr int kNoLinkPolling = 16;  // mode bit: count down with wait_ms

    WaitWindow(Timing& timing, WaitWindowView& view);

    // Low four bits of mode: 0 no buttons, 1 Yes/No focus on Yes, 2 Yes/No focus on No.
    // Returns 0 when the time ran out or the window was clicked without choosing.
    int wait_yes_no(int mode, const std::string& text, int seconds);
    // A notice without buttons, hidden by timer_tick once `seconds` have passed.
    void display(const std::string& caption, const std::string& text, long seconds);
    bool busy() const { return countdown_ >= 1; }

    // Called by the 100 ms timer with the time of day in seconds.
    void timer_tick(long seconds_since_midnight);
    // The time of day the notice ends at; 0 = no notice.
    long display_timer = 0;
    // Source of the time of day; the local clock unless replaced (tests).
    std::function<long()> seconds_since_midnight;

    // Window events.
    void yes_Click();
    void No_Click();
    void text_MouseDown() { countdown_ = 0; }
    void Form_MouseDown() { countdown_ = 0; }
    void Form_Unload() { countdown_ = 0; }
    void Form_Terminate() { countdown_ = 0; }

    // "SEC: " and the remaining whole seconds with three digits.
    static std::string countdown_caption(int countdown_tenths);

private:
    Timing& timing_;
    WaitWindowView& view_;
    int answer_ = kNone;
    long display_started_ = 0;
    long display_seconds_ = 0;
    int countdown_ = 0;
};

}  // namespace tarvo
