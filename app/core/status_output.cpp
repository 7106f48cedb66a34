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
    host_.message_appended(std::string(text), new_line);
}

}  // namespace tarvo
