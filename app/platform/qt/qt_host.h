#pragma once
// The Qt front end as the core's Host: waits run the window's events and block in Qt's
// event dispatcher until the next event or deadline, so a waiting procedure costs no CPU
// and the window never freezes.
#include "platform/host.h"
#include "platform/pointer.h"

#include <functional>
#include <string>

namespace tarvo {

class QtHost : public Host {
public:
    void process_events() override;
    void idle(double max_ms) override;
    void message_box(const std::string& text) override;
    void beep(int frequency_hz, int duration_ms) override;
    void status_panel_changed(const std::string& status_text) override;
    void message_appended(const std::string& text, bool new_line) override;
    void frame_handed(const std::string& text, char spinner) override;
    void progress(const std::string& what, int done, int total) override;
    void progress_end() override;
    bool cancel_requested() const override { return cancel_; }

    // The Cancel button of the status bar.
    void request_cancel() { cancel_ = true; }

    // Where the outputs go; the main window fills these in.
    std::function<void(const std::string&)> on_status_panel;
    std::function<void(const std::string&, bool)> on_message;
    std::function<void(char)> on_spinner;
    std::function<void(const std::string&, int, int)> on_progress;
    std::function<void()> on_progress_end;
    // Message boxes are answered by a test instead of the operator when set.
    std::function<void(const std::string&)> message_box_override;

private:
    bool cancel_ = false;
};

// The real mouse pointer, in screen pixels.
class QtPointer : public Pointer {
public:
    PointerPosition position() override;
    void set_position(PointerPosition p) override;
};

}  // namespace tarvo
