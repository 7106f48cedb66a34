#include "core/status_output.h"

namespace tarvo {

void StatusOutput::show_status(std::string_view text, std::string_view mode) {
    // Newest first, so a run of reads shows as a growing row of "+" at the front.
    status_text_ = (std::string(text) + status_text_).substr(0, kPanelLimit);
    host_.status_panel_changed(status_text_);

    bool new_line = mode == "C";
    if (new_line) messages_ += "\r\n";
    messages_ += text;
    if (messages_.size() > kMessagesLimit) messages_.erase(0, messages_.size() - kMessagesLimit);
    if (line_sink_) {
        // A long run of status characters without a new line is handed on in pieces, so
        // the open line stays as bounded as the message box.
        if (new_line || open_line_.size() + text.size() > kMessagesLimit) flush_line();
        open_line_ += text;
    }
    host_.message_appended(std::string(text), new_line);
}

void StatusOutput::set_line_sink(LineSink sink) {
    flush_line();
    line_sink_ = std::move(sink);
}

void StatusOutput::flush_line() {
    if (line_sink_ && !open_line_.empty()) line_sink_(open_line_);
    open_line_.clear();
}

}  // namespace tarvo
