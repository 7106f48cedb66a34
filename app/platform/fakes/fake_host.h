/*
 * Implements Host for tests by recording each call in public fields that a test reads afterwards,
 * and by advancing the shared FakeClock instead of sleeping. A test can hook on_events to act
 * during a wait and set cancel_at_step to answer a progress run with Cancel.
 */
#pragma once
// A front end for tests: idling moves the fake clock, and every output is recorded.
#include "platform/fakes/fake_clock.h"
#include "platform/host.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvo {

class FakeHost : public Host {
public:
    explicit FakeHost(FakeClock& clock) : clock_(clock) {}

    void process_events() override {
        ++events_processed;
        if (on_events) on_events();
    }
    // The whole max_ms passes at once, so a wait that idles reaches its bound without real time
    // passing.
    void idle(double max_ms) override { clock_.advance(max_ms); }
    void message_box(const std::string& text) override { message_boxes.push_back(text); }
    void beep(int frequency_hz, int duration_ms) override { beeps.push_back({frequency_hz, duration_ms}); }
    void status_panel_changed(const std::string& text) override { status_panel = text; }
    void message_appended(const std::string& text, bool new_line) override {
        // The line break goes before the text, so messages starts with one when the first call
        // asks for a new line.
        messages += (new_line ? "\n" : "") + text;
    }
    void frame_handed(const std::string& text, char) override { frames.push_back(text); }
    void progress(const std::string& what, int done, int total) override {
        // Step 0 begins a new run, so a cancel left from the last run is cleared.
        if (done == 0) cancel = false;
        progress_reports.push_back({what, done, total});
        // With cancel_at_step 3, the report of step 3 sets cancel, and cancel_requested answers
        // true until the next run starts.
        if (cancel_at_step >= 0 && done >= cancel_at_step) cancel = true;
    }
    void progress_end() override { ++progress_ends; }
    bool cancel_requested() const override { return cancel; }

    int events_processed = 0;
    std::function<void()> on_events;  // runs as a UI handler would, inside a wait
    std::vector<std::string> message_boxes;
    std::vector<std::pair<int, int>> beeps;
    std::string status_panel;
    std::string messages;
    std::vector<std::string> frames;
    struct ProgressReport {
        std::string what;
        int done, total;
    };
    std::vector<ProgressReport> progress_reports;
    int progress_ends = 0;
    int cancel_at_step = -1;  // press Cancel once this step is reported
    bool cancel = false;

private:
    FakeClock& clock_;
};

}  // namespace tarvo
