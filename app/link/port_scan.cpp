/*
 * Scans the port range in three sweeps. First every port is opened and closed to record which ones
 * open and which report busy. Then each openable port in turn is attached to the link and probed
 * for an echo. Last, the lowest openable port is attached as a fallback. The link holds at most
 * one port at a time, because a probed port that does not echo is detached and closed before the
 * next, and outcome_ records which sweep chose the port.
 */
#include "link/port_scan.h"

namespace tarvo {
namespace {
constexpr std::uint8_t kProbe = 1;
constexpr double kProbeWaitMs = 10;
}  // namespace

PortScan::PortScan(Link& link, const PortMap& ports, SerialPortOpener& opener)
    : link_(link), ports_(ports), opener_(opener) {}

bool PortScan::PortTest_rs232_dsp(int port) {
    std::string error;
    bool busy = false;
    auto p = opener_.open_reporting_busy(ports_.path_of(port), error, busy);
    // The arrays are indexed by port number with slot 0 unused; a port outside the range is still
    // opened but not recorded.
    if (port >= PortMap::kFirstPort && port <= PortMap::kLastPort) busy_[static_cast<std::size_t>(port)] = busy;
    if (busy) link_.status().show_status("COM" + std::to_string(port) + " " + kPortBusyReason, "C");
    if (!p) return false;
    p->close();
    return true;
}

bool PortScan::open_on_link(int port) {
    std::string error;
    auto p = opener_.open(ports_.path_of(port), error);
    if (!p) return false;
    link_.attach_port(std::move(p), port);
    return true;
}

int PortScan::rs232_dsp_on() {
    // Any port the link already holds is released first, so every sweep starts with no port
    // attached.
    if (auto old = link_.detach_port()) old->close();
    outcome_ = Outcome::kNone;
    openable_.fill(false);
    busy_.fill(false);
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port)
        openable_[static_cast<std::size_t>(port)] = PortTest_rs232_dsp(port);

    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        if (!openable(port) || !open_on_link(port)) continue;
        SerialPort& p = *link_.port();
        // Drops stale input so the read after the wait holds only the reply to this probe.
        if (p.bytes_waiting() > 0) (void)p.read_all();
        p.write(Bytes{kProbe});
        link_.status().show_status("Check COM " + std::to_string(port), "C");
        link_.timing().wait_link_ms(kProbeWaitMs);
        Bytes echo = p.read_all();
        // Exactly one byte equal to the probe counts as an echo; more bytes or a different byte
        // reject the port.
        if (echo.size() == 1 && echo[0] == kProbe) {
            link_.status().show_status("Found Interface", "C");
            outcome_ = Outcome::kFound;
            return port;
        }
        link_.detach_port()->close();
    }

    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        if (openable(port) && open_on_link(port)) {
            link_.status().show_status("Default ", "C");
            outcome_ = Outcome::kDefault;
            return port;
        }
    }
    // Reached only when no port opened in the last sweep; outcome_ stays kNone.
    return 0;
}

}  // namespace tarvo
