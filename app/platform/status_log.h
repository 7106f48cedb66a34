#pragma once
// The status log: every line of the message box, with a time stamp, in `tarvo.log` in the app
// directory, so an operator can send it with a fault report. When the file would pass its
// size it becomes `tarvo.1.log` (replacing the older one) and a fresh file starts: the two
// files together stay below 10 MB.
#include "core/status_output.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace tarvo {

class StatusLog {
public:
    static constexpr const char* kFileName = "tarvo.log";
    static constexpr std::size_t kMaxFileBytes = 5 * 1024 * 1024;

    // Opens DIR/tarvo.log for appending (created when missing); nullptr and a reason in
    // `error` when it cannot be written.
    static std::shared_ptr<StatusLog> open(const std::string& directory, std::string& error,
                                           std::size_t max_file_bytes = kMaxFileBytes);

    // One line, time-stamped to the millisecond in local time; on disk when this returns.
    void write_line(std::string_view line);
    const std::string& path() const { return path_; }

    // Use open().
    StatusLog(std::string path, std::shared_ptr<spdlog::logger> logger);

private:
    std::string path_;
    std::shared_ptr<spdlog::logger> logger_;
};

// Sends every completed status line to DIR/tarvo.log from now on (the log stays open as long
// as `status` uses it). false and a reason in `error` when the file cannot be written; the
// status output then works as before.
bool attach_status_log(StatusOutput& status, const std::string& directory, std::string& error,
                       std::size_t max_file_bytes = StatusLog::kMaxFileBytes);

}  // namespace tarvo
