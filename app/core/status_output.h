#pragma once
// The status output every procedure reports through: a status panel of the newest 100
// characters and a message box that keeps the last 20000.
#include "platform/host.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

class StatusOutput {
public:
    static constexpr std::size_t kPanelLimit = 100;
    static constexpr std::size_t kMessagesLimit = 20000;

    using LineSink = std::function<void(std::string_view line)>;

    explicit StatusOutput(Host& host) : host_(host) {}
    ~StatusOutput() { flush_line(); }
    StatusOutput(const StatusOutput&) = delete;
    StatusOutput& operator=(const StatusOutput&) = delete;

    // Mode "C" starts the text on a new line of the message box.
    void show_status(std::string_view text, std::string_view mode);

    // Every completed line of the message box also goes to `sink` (the log file). A line is
    // complete when the next "C" text starts a new one, or at flush_line(); empty lines are
    // left out. An empty sink ends this.
    void set_line_sink(LineSink sink);
    // Hands the line being written to the sink now, e.g. before the program ends.
    void flush_line();

    const std::string& status_text() const { return status_text_; }
    const std::string& messages() const { return messages_; }

private:
    Host& host_;
    std::string status_text_;
    std::string messages_;
    LineSink line_sink_;
    std::string open_line_;  // the line being written, kept only while there is a sink
};

}  // namespace tarvo
