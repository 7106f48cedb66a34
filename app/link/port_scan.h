#pragma once
// Finding the serial interface: try COM1..COM4, probe each openable port with the byte 1
// and take the first that echoes it; failing that, the lowest port that opens. A port another
// program holds is reported busy and left alone.
#include "link/link.h"
#include "link/port_map.h"

#include <array>

namespace tarvo {

class PortScan {
public:
    enum class Outcome { kNone, kFound, kDefault };

    PortScan(Link& link, const PortMap& ports, SerialPortOpener& opener);

    // Opens the interface's port on the link and returns its number, 0 when no port could
    // be opened (the link is then left without a port).
    int rs232_dsp_on();
    // Whether the port can be opened; it is closed again either way.
    bool PortTest_rs232_dsp(int port);

    Outcome outcome() const { return outcome_; }
    // Ports found openable by the last scan, by number.
    bool openable(int port) const { return port >= 1 && port <= 4 && openable_[static_cast<std::size_t>(port)]; }
    // Ports the last scan found held by another program; they are neither probed nor chosen.
    bool busy(int port) const { return port >= 1 && port <= 4 && busy_[static_cast<std::size_t>(port)]; }

private:
    // Opens the port on the link; false when it would not open.
    bool open_on_link(int port);

    Link& link_;
    const PortMap& ports_;
    SerialPortOpener& opener_;
    std::array<bool, 5> openable_{};
    std::array<bool, 5> busy_{};
    Outcome outcome_ = Outcome::kNone;
};

}  // namespace tarvo
