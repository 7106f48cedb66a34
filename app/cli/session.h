#pragma once
// What tarvo-cli owns to run core procedures: clock, console host, waits, status, link.
#include "cli/cli.h"
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "link/port_map.h"
#include "link/port_scan.h"
#include "platform/host.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"

#include <iostream>

namespace tarvo::cli {

// The console as a front end: no UI events, so idling is sleeping; status characters
// and messages go to standard error.
class ConsoleHost : public Host {
public:
    ConsoleHost(std::ostream& err, bool trace) : err_(err), trace_(trace) {}
    ~ConsoleHost() override { end_line(); }
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    void idle(double max_ms) override;
    void message_box(const std::string& text) override;
    void message_appended(const std::string& text, bool new_line) override;
    void frame_handed(const std::string& text, char spinner) override;
    // Finishes a line of status characters so the next output starts clean.
    void end_line();
    // Long work's steps, one line each, when `show_progress` is on (the verbs' --verbose).
    void progress(const std::string& what, int done, int total) override;
    bool show_progress = false;

private:
    std::ostream& err_;
    bool trace_;
    bool mid_line_ = false;
};

class Session {
public:
    Session(const GlobalOptions& options, std::ostream& err);

    // Opens the port chosen by --com, or the one the port scan finds. 0 on success.
    int open_port();
    // Runs the port scan as the program does at start-up; the port number or 0.
    int scan_ports();
    // Waits until the last frame handed to the link is on the port.
    void finish_output();

    const GlobalOptions& options;
    SteadyClock clock;
    ConsoleHost host;
    Timing timing;
    StatusOutput status;
    Link link;
    PortMap ports;
    PosixSerialPortOpener opener;
    PortScan port_scan{link, ports, opener};

private:
    std::ostream& err_;
    bool port_tried_ = false;
    bool port_ok_ = false;
};

}  // namespace tarvo::cli
