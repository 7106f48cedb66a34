#pragma once
// The status output every procedure reports through: a status panel of the newest 100
// characters and a message box that keeps the last 20000.
#include "platform/host.h"

#include <string>
#include <string_view>

namespace tarvo {

class StatusOutput {
public:
    static constexpr std::size_t kPanelLimit = 100;
    static constexpr std::size_t kMessagesLimit = 20000;

    explicit StatusOutput(Host& host) : host_(host) {}

    // Mode "C" starts the text on a new line of the message box.
    void show_status(std::string_view text, std::string_view mode);

    const std::string& status_text() const { return status_text_; }
    const std::string& messages() const { return messages_; }

private:
    Host& host_;
    std::string status_text_;
    std::string messages_;
};

}  // namespace tarvo
