/*
 * Finds the app directory from the option and the environment, creates it, makes it the current
 * directory and remembers the absolute result for app_dir(). resolve_app_dir only composes text.
 * Until enter_app_dir succeeds, app_dir() reports the process's current directory.
 */
#include "core/app_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvo {
namespace {

bool given(const char* s) { return s != nullptr && *s != '\0'; }

// A function-local static, so the remembered directory exists before any use; it is empty until
// enter_app_dir succeeds.
std::string& entered_dir() {
    static std::string dir;
    return dir;
}

}  // namespace

std::string resolve_app_dir(const std::string& option_dir, const char* tarvo_dir, const char* xdg_data_home,
                            const char* home) {
    if (!option_dir.empty()) return option_dir;
    if (given(tarvo_dir)) return tarvo_dir;
    if (given(xdg_data_home)) return std::string(xdg_data_home) + "/tarvo";
    // With no HOME the result is relative: ./.local/share/tarvo.
    return std::string(given(home) ? home : ".") + "/.local/share/tarvo";
}

int enter_app_dir(const std::string& option_dir, std::string& error) {
    namespace fs = std::filesystem;
    std::string dir = resolve_app_dir(option_dir, std::getenv("TARVO_DIR"), std::getenv("XDG_DATA_HOME"),
                                      std::getenv("HOME"));
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A path that exists but is not a folder is turned into an error here, so it is reported
    // rather than entered.
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (!ec) fs::current_path(dir, ec);
    if (ec) {
        error = "Cannot use the app directory " + dir + ": " + ec.message() +
                ". Choose another with --dir DIR or TARVO_DIR.";
        return 1;
    }
    // Read back after the change, so a relative choice is kept in absolute form.
    entered_dir() = fs::current_path(ec).string();
    return 0;
}

std::string app_dir() {
    if (!entered_dir().empty()) return entered_dir();
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

}  // namespace tarvo
