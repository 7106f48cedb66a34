// tarvo-grabberd's server: the driver socket DIR/pciCapture4_0 answered as one Bt878 board
// whose pictures come from a video device. One thread serves the clients and the frames.
#pragma once

#include "device_bridge.h"

#include <memory>
#include <string>

namespace tarvo::grabberd {

struct ServiceOptions {
    std::string dir = "/run/vicap";
    std::string device_name;  // for messages
    CameraOptions camera;
};

class GrabberService {
public:
    // Opens the device and serves until destroyed; nullptr and a message when it cannot.
    static std::unique_ptr<GrabberService> start(const ServiceOptions& options, DeviceOpener opener,
                                                 std::string& error);
    ~GrabberService();  // stops the thread, removes the socket

    GrabberService(const GrabberService&) = delete;
    GrabberService& operator=(const GrabberService&) = delete;

    // What the device gives, for the start-up message.
    std::string describe() const;

private:
    struct Impl;
    explicit GrabberService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::grabberd
