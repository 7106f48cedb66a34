#include "cli/session.h"

#include "core/app_dir.h"
#include "core/ini_file.h"
#include "platform/status_log.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tarvo::cli {

void ConsoleHost::idle(double max_ms) {
    if (max_ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(max_ms));
}

void ConsoleHost::message_box(const std::string& text) {
    end_line();
    err_ << text << '\n';
}

void ConsoleHost::message_appended(const std::string& text, bool new_line) {
    if (new_line) end_line();
    err_ << text;
    mid_line_ = true;
    err_.flush();
}

void ConsoleHost::frame_handed(const std::string& text, char) {
    if (!trace_) return;
    end_line();
    err_ << text << '\n';
}

void ConsoleHost::progress(const std::string& what, int done, int total) {
    if (!show_progress) return;
    end_line();
    err_ << what << ' ' << done << '/' << total << '\n';
}

void ConsoleHost::end_line() {
    if (mid_line_) err_ << '\n';
    mid_line_ = false;
}

Session::Session(const GlobalOptions& opts, std::ostream& err)
    : options(opts), host(err, opts.trace), timing(clock, host), status(host), link(timing, status), err_(err) {
    for (const auto& [n, path] : options.ports) ports.set_path(n, path);
    // tar.ini in the app directory may map the port names; without an app directory the
    // options and the defaults still serve.
    std::string error;
    if (enter_app_dir(options.dir, error) == 0) {
        ports.set_ini_lookup([](const std::string& key) { return ini_read("PORTS", key, "", ""); });
        // The same tarvo.log the window program keeps, for a fault report.
        std::error_code ec;
        if (!attach_status_log(status, std::filesystem::current_path(ec).string(), error))
            err_ << "tarvo-cli: " << error << '\n';
    } else {
        err_ << "tarvo-cli: " << error << '\n';
    }
}

int Session::scan_ports() {
    int port = port_scan.rs232_dsp_on();
    host.end_line();
    if (port == 0)
        err_ << "tarvo-cli: ! No RS232-DSP Interface found \n";
    // A scan leaves the link with empty buffers, as at start-up.
    link.buf.frame_len = 0;
    link.buf.frame_pos = 0;
    return port;
}

int Session::open_port() {
    if (port_tried_) return port_ok_ ? 0 : 1;
    port_tried_ = true;
    if (options.com <= 0) {
        port_ok_ = scan_ports() != 0;
        return port_ok_ ? 0 : 1;
    }
    std::string path = ports.path_of(options.com);
    std::string error;
    auto port = opener.open(path, error);
    if (!port) {
        err_ << "tarvo-cli: cannot open COM" << options.com << " (" << error << ")\n";
        return 1;
    }
    link.attach_port(std::move(port), options.com);
    port_ok_ = true;
    return 0;
}

void Session::finish_output() {
    // A frame handed over without "WAIT" is written at the next poll.
    for (int turns = 0; link.transfer_pending() && link.has_port() && turns < 2000; ++turns) timing.wait_link_ms(1);
    if (link.port()) link.port()->drain();
    host.end_line();
}

}  // namespace tarvo::cli
