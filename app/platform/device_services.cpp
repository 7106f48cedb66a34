/*
 * Starts tarvo-grabberd and tarvo-sensord as child processes inside one private folder and tells
 * this process where they serve. start makes the folder with its grabber subfolder, then starts
 * each service whose device was named, counting it ready once its socket path exists. On a failure
 * the half-built object is dropped, and its destructor stops whatever had already started.
 * export_environment then publishes the folder's paths.
 */
#include "platform/device_services.h"

#include <cstdlib>

namespace tarvo {
namespace {

// The driver socket of board 0 that libvicap connects to.
constexpr const char* kGrabberSocket = "/pciCapture4_0";

std::unique_ptr<ChildProcess> start_service(const std::string& name, const std::string& program,
                                            std::vector<std::string> arguments, const std::string& socket,
                                            int timeout_ms, std::string& error) {
    ChildProcess::Options child;
    child.name = name;
    // An empty program path means the service's own name beside the running executable.
    child.argv = {program.empty() ? ChildProcess::program_beside_executable(name) : program};
    child.argv.insert(child.argv.end(), arguments.begin(), arguments.end());
    // A service makes its socket only once it serves its device.
    child.ready = [socket](const std::string&) { return path_exists(socket); };
    child.ready_timeout_ms = timeout_ms;
    return ChildProcess::start(child, error);  // its errors name the service
}

}  // namespace

std::unique_ptr<DeviceServices> DeviceServices::start(const Options& options, std::string& error) {
    std::unique_ptr<DeviceServices> services{new DeviceServices};
    services->folder_ = PrivateFolder::make("devices", {"grabber"}, error);
    if (!services->folder_) return nullptr;
    const std::string& f = services->folder_->path();
    if (!options.grabber_device.empty()) {
        // Example: with folder F, the argv is the program, --device, the device, --dir, F/grabber,
        // and readiness waits for F/grabber/pciCapture4_0.
        services->grabberd_ =
            start_service("tarvo-grabberd", options.grabberd_program,
                          {"--device", options.grabber_device, "--dir", f + "/grabber"}, f + "/grabber" + kGrabberSocket,
                          options.ready_timeout_ms, error);
        if (!services->grabberd_) return nullptr;
    }
    if (!options.sensor_device.empty()) {
        services->sensord_ = start_service("tarvo-sensord", options.sensord_program,
                                           {"--device", options.sensor_device, "--socket", f + "/sensor"},
                                           f + "/sensor", options.ready_timeout_ms, error);
        if (!services->sensord_) return nullptr;
    }
    return services;
}

DeviceServices::~DeviceServices() {
    // The services go before the folder they serve from.
    grabberd_.reset();
    sensord_.reset();
    folder_.reset();
}

// Empty when that service was not started, which is also what keeps export_environment from
// setting its variable.
std::string DeviceServices::grabber_dir() const { return grabberd_ ? folder_->path() + "/grabber" : std::string(); }

std::string DeviceServices::sensor_path() const { return sensord_ ? folder_->path() + "/sensor" : std::string(); }

void DeviceServices::export_environment() const {
    // The 1 makes setenv overwrite any value already set.
    if (grabberd_) ::setenv("VICAP_DEVICE_DIR", grabber_dir().c_str(), 1);
    if (sensord_) ::setenv("CBW32_DEVICE", sensor_path().c_str(), 1);
}

}  // namespace tarvo
