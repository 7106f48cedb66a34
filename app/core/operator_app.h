#pragma once
// The entry procedure of `tarvo`: the program's options, the start-up in its documented
// order, the main window and the main loop until the window unloads.
#include "core/operator_core.h"
#include "platform/posix_serial_port.h"
#include "platform/qt/qt_host.h"
#include "platform/qt_settings_store.h"
#include "platform/steady_clock.h"
#include "wall/wall_model.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

struct ProgramOptions {
    std::string dir;                                  // --dir
    std::vector<std::pair<int, std::string>> ports;   // --port COMn=PATH
    bool simulate = false;                            // --simulate[=COLSxROWS]
    std::string simulated_wall = "12x12";
    std::string grabber_device;                       // --grabber /dev/videoN
    std::string sensor_device;                        // --sensor-board /dev/comediN
};

// Parses the command line; 0 to go on, otherwise the exit code (2 bad usage, 0 for --help).
int parse_program_options(int argc, char** argv, ProgramOptions& options);

// True when a window can be shown: a display, or a Qt platform chosen explicitly.
bool display_available(const char* display, const char* wayland_display, const char* qt_qpa_platform);

class DeviceServices;
class InstanceLock;
class MainWindow;
class SimulatorProcess;
class WaitForm;

// Everything the program runs on, built in the start-up's order. Tests drive it turn by turn.
class OperatorApp {
public:
    explicit OperatorApp(ProgramOptions options);
    ~OperatorApp();

    // Start-up steps 1..11; 0 when the main loop may run, otherwise the exit code.
    int start();
    // The main loop until the main window unloads.
    void run_loop();

    OperatorCore& core() { return *core_; }
    MainWindow& main_window() { return *main_window_; }
    QtHost& host() { return host_; }
    SimulatorProcess* simulator() { return simulator_.get(); }

private:
    int start_simulator();
    int start_device_services();

    ProgramOptions options_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<SimulatorProcess> simulator_;
    std::unique_ptr<DeviceServices> device_services_;
    SteadyClock clock_;
    QtHost host_;
    PosixSerialPortOpener opener_;
    QtSettingsStore settings_;
    WallModel model_;
    std::unique_ptr<MainWindow> main_window_;
    std::unique_ptr<WaitForm> wait_form_;
    std::unique_ptr<OperatorCore> core_;
};

// The whole program; returns its exit code.
int tarvo_main(int argc, char** argv);

}  // namespace tarvo
