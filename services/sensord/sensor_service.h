// tarvo-sensord's server: the sensor socket answered from a board's continuous scan. A
// client writes 'S' and reads twelve bytes; while the board is not delivering, the client
// that asks is let go (its next read fails, as the sensor layer expects) and the board is
// opened again every second, so a client that connects again after it returns is served.
#pragma once

#include "analog_board.h"

#include <chrono>
#include <memory>
#include <string>

namespace tarvo::sensord {

struct ServiceOptions {
    std::string socket_path = "/run/tarvo/sensor";
    std::string device_name;  // for messages
    ScanRequest scan;
    // No samples for this long: the board counts as stopped.
    std::chrono::milliseconds stall_limit{1000};
    std::chrono::milliseconds retry_period{1000};
};

class SensorService {
public:
    static std::unique_ptr<SensorService> start(const ServiceOptions& options, BoardOpener opener,
                                                std::string& error);
    ~SensorService();  // stops the thread, removes the socket

    SensorService(const SensorService&) = delete;
    SensorService& operator=(const SensorService&) = delete;

private:
    struct Impl;
    explicit SensorService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::sensord
