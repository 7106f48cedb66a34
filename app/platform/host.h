#pragma once
// What a long procedure needs from the front end it runs in: a chance for the UI to run
// its events, a way to sleep until the next event, and the operator-facing outputs.
// Every call has a quiet default so that a front end overrides only what it shows.
#include <string>

namespace tarvo {

class Host {
public:
    virtual ~Host() = default;

    // Let pending UI events run (handlers may start their own link exchanges).
    virtual void process_events() {}
    // Sleep until the next UI event or until `max_ms` has passed, whichever is first.
    virtual void idle(double max_ms) = 0;

    // A message box with an OK button.
    virtual void message_box(const std::string& text) { (void)text; }
    virtual void beep(int frequency_hz, int duration_ms) { (void)frequency_hz; (void)duration_ms; }

    // The status panel now reads `status_text` (newest first, at most 100 characters).
    virtual void status_panel_changed(const std::string& status_text) { (void)status_text; }
    // `text` was appended to the message box; `new_line` when it starts a new line.
    virtual void message_appended(const std::string& text, bool new_line) { (void)text; (void)new_line; }
    // A text frame was handed to the link; `spinner` is the activity character.
    virtual void frame_handed(const std::string& text, char spinner) { (void)text; (void)spinner; }

    // Long work (scans, firmware, pixel transfer, calibration): `done` of `total` steps of
    // `what`. The front end shows it with a Cancel button; a procedure polls
    // `cancel_requested()` between steps (besides its own abort flag) and calls
    // `progress_end()` however it ends. A new `progress` with done == 0 clears a past Cancel.
    virtual void progress(const std::string& what, int done, int total) { (void)what; (void)done; (void)total; }
    virtual void progress_end() {}
    virtual bool cancel_requested() const { return false; }
};

}  // namespace tarvo
