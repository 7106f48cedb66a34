#include "platform/status_log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace tarvo {
namespace {
constexpr std::size_t kKeptOlderFiles = 1;
}  // namespace

std::shared_ptr<StatusLog> StatusLog::open(const std::string& directory, std::string& error,
                                           std::size_t max_file_bytes) {
    const std::string path = directory.empty() ? kFileName : directory + "/" + kFileName;
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, max_file_bytes, kKeptOlderFiles);
        // Not registered by name: each log stands alone, so tests and programs may open several.
        auto logger = std::make_shared<spdlog::logger>("status", std::move(sink));
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
        logger->set_level(spdlog::level::info);
        // A fault report needs the last lines before a crash.
        logger->flush_on(spdlog::level::info);
        return std::make_shared<StatusLog>(path, std::move(logger));
    } catch (const spdlog::spdlog_ex& e) {
        error = path + ": cannot write the log (" + e.what() + ")";
        return nullptr;
    }
}

StatusLog::StatusLog(std::string path, std::shared_ptr<spdlog::logger> logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

void StatusLog::write_line(std::string_view line) {
    // One record a line: a text that carries its own line breaks must not start false records.
    std::string text(line);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    try {
        logger_->log(spdlog::level::info, "{}", text);
    } catch (const spdlog::spdlog_ex&) {
        // A full disk must not stop the program; the message box still has the line.
    }
}

bool attach_status_log(StatusOutput& status, const std::string& directory, std::string& error,
                       std::size_t max_file_bytes) {
    auto log = StatusLog::open(directory, error, max_file_bytes);
    if (!log) return false;
    status.set_line_sink([log](std::string_view line) { log->write_line(line); });
    return true;
}

}  // namespace tarvo
