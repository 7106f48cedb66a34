#pragma once
// The services that put real devices behind the grabber's driver socket and the light
// sensor's socket for `tarvo --grabber /dev/videoN --sensor-board /dev/comediN`: tarvo-grabberd
// and tarvo-sensord, serving from a private temporary folder for the program's lifetime.
#include "platform/child_process.h"
#include "platform/private_folder.h"

#include <memory>
#include <string>

namespace tarvo {

class DeviceServices {
public:
    struct Options {
        std::string grabber_device;  // empty: no grabber service
        std::string sensor_device;   // empty: no sensor service
        // The programs; empty: beside the running executable.
        std::string grabberd_program;
        std::string sensord_program;
        int ready_timeout_ms = 15000;
    };

    // Starts the services asked for and waits until each serves its socket; nullptr and a
    // reason in `error` when one cannot (nothing is left running then).
    static std::unique_ptr<DeviceServices> start(const Options& options, std::string& error);
    ~DeviceServices();

    // For VICAP_DEVICE_DIR; empty without a grabber service.
    std::string grabber_dir() const;
    // For CBW32_DEVICE; empty without a sensor service.
    std::string sensor_path() const;
    // Points VICAP_DEVICE_DIR and CBW32_DEVICE of this process at the services started. Call
    // it before other threads start: the environment is not thread-safe.
    void export_environment() const;

private:
    DeviceServices() = default;

    std::unique_ptr<PrivateFolder> folder_;
    std::unique_ptr<ChildProcess> grabberd_;
    std::unique_ptr<ChildProcess> sensord_;
};

}  // namespace tarvo
