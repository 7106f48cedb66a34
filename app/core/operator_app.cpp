/*
 * Parses the command line, checks for a display, then builds and starts the operator program under
 * Qt. OperatorApp::start enters the app directory, takes the single-instance lock, starts the
 * optional simulator and device helpers, and creates the main window, the wait form and
 * OperatorCore. It then wires them together and runs the start-up steps; run_loop runs the main
 * loop until it stops. The order matters: the lock needs the app directory, the core needs both
 * windows, and the simulator's serial path is set after the command-line ports.
 */
#include "core/operator_app.h"

#include "core/app_dir.h"
#include "core/ini_file.h"
#include "core/operator_core.h"
#include "core/settings.h"
#include "core/wait_form.h"
#include "core/window_areas.h"
#include "link/port_map.h"
#include "platform/device_services.h"
#include "platform/instance_lock.h"
#include "platform/light_sensor_board.h"
#include "platform/posix_serial_port.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/termination_signals.h"
#include "platform/qt_settings_store.h"
#include "platform/simulator_process.h"
#include "platform/status_log.h"
#include "platform/steady_clock.h"
#include "wall/frmmain.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <regex>

namespace tarvo {

namespace {

constexpr const char* kAlreadyRunning = "Tarvo.EXE is already running.  Please close the Task with Ctrl/Alt/Del ";

// An unset variable and an empty one count the same.
bool empty_env(const char* value) { return value == nullptr || *value == '\0'; }

// Starts a helper process and tells the libraries where it listens; 0, or 1 with the reason
// on stderr after `failure`.
template <typename Process>
int start_helper(std::unique_ptr<Process>& process, const typename Process::Options& options, const char* failure) {
    std::string error;
    // A null process means failure, with the reason in error; the prefix and the reason go to
    // stderr together.
    process = Process::start(options, error);
    if (!process) {
        std::cerr << "tarvo: " << failure << error << '\n';
        return 1;
    }
    process->export_environment();
    return 0;
}

}  // namespace

OperatorApp::OperatorApp(ProgramOptions options) : options_(std::move(options)) {}

OperatorApp::~OperatorApp() {
    // The windows go before the core they call.
    main_window_.reset();
    wait_form_.reset();
}

int OperatorApp::start_simulator() {
    SimulatorProcess::Options sim;
    sim.wall = options_.simulated_wall;
    return start_helper(simulator_, sim, "the simulated wall did not start: ");
}

// After the simulator: a real device named on the command line takes its place.
int OperatorApp::start_device_services() {
    DeviceServices::Options devices;
    devices.grabber_device = options_.grabber_device;
    devices.sensor_device = options_.sensor_device;
    // The failure prefix is empty, so the helper's own error text follows "tarvo: " alone.
    return start_helper(device_services_, devices, "");
}

int OperatorApp::start() {
    // The single-instance lock lives in the app directory, so that directory is found
    // (and made) first; nothing else happens before the check.
    std::string error;
    if (enter_app_dir(options_.dir, error) != 0) {
        std::cerr << "tarvo: " << error << '\n';
        host_.message_box(error);
        return 1;
    }
    // Kept in a member, so the lock is held for the life of the app.
    lock_ = std::make_unique<InstanceLock>(app_dir());
    if (!lock_->acquire()) {
        // A lock held by another instance shows the fixed already-running text; any other failure
        // shows the lock's own error.
        const std::string text = lock_->held_elsewhere() ? kAlreadyRunning : lock_->error();
        std::cerr << "tarvo: " << text << '\n';
        host_.message_box(text);
        return 1;
    }
    if (options_.simulate && start_simulator() != 0) return 1;
    // Device services start only when a grabber or sensor device was named, and always after the
    // simulator.
    if ((!options_.grabber_device.empty() || !options_.sensor_device.empty()) && start_device_services() != 0) return 1;

    main_window_ = std::make_unique<MainWindow>(model_, host_);
    wait_form_ = std::make_unique<WaitForm>();
    // The core takes references to both windows, so they must exist first; the destructor drops
    // them before the core.
    core_ = std::make_unique<OperatorCore>(clock_, host_, opener_, settings_, model_,
                                           OperatorViews{*wait_form_, *main_window_->wall_view(), *main_window_});
    wait_form_->attach(&core_->wait_window);
    main_window_->attach(core_.get());
    install_window_areas(*main_window_, *core_);
    OperatorCore& core = *core_;
    MainWindow& main_window = *main_window_;
    // A log file that cannot be attached is reported but does not stop start-up.
    if (!attach_status_log(core.status, app_dir(), error))
        std::cerr << "tarvo: no log file: " << error << '\n';

    // Start-up steps 2..11.
    std::string wall_text;
    wall_setting(settings_, "G", wall_text);
    // The first character of setting G is taken as the wall memory digit.
    model_.wall_memory = wall_text[0] - '0';
    core.status.show_status("Actual path: " + app_dir(), "C");
    core.loop.running = true;
    core.loop.startup_hold_off = MainLoop::kStartupHoldOffTicks;
    main_window.init_value_editors();

    // Without a high-resolution counter the program stops; a counter that fails the monotonic
    // check only brings a warning.
    if (clock_.frequency() == 0) {
        host_.message_box(" This PC has no high resolution counter");
        return 1;
    }
    if (!OperatorCore::counter_is_monotonic(clock_, 30001))
        host_.message_box(" This PC has needs windows xp update for dual-core high-res-timer");

    main_window.setWindowTitle(QString::fromStdString(OperatorCore::main_window_caption(app_dir())));
    main_window.Form_Load();
    main_window.show();
    // Wall data loads after Form_Load and show, and the editors are reloaded to show it.
    core.load_wall_data();
    main_window.reload_editors();

    for (const auto& [n, path] : options_.ports) core.ports.set_path(n, path);
    // Set after the --port mappings, so the simulator's serial path replaces any COM1 mapping.
    if (simulator_) core.ports.set_path(1, simulator_->serial_path());
    // The port map also gets a lookup into the PORTS section of tar.ini, alongside the explicit
    // paths.
    core.ports.set_ini_lookup([](const std::string& key) { return ini_read("PORTS", key, "", ""); });
    core.service_codes = read_service_codes([](const std::string& key) { return ini_read("USER_LEVEL", key, "", ""); });
    core.ini_password = ini_read("USER_LEVEL", "Password", "", "");
    core.find_interface();

    const std::string sensor = light_sensor_socket_path();
    if (light_sensor_present(sensor) || light_sensor_present(sensor))
        core.status.show_status("USB Dimmer Sensor identified ", "C");

    // The link's frame buffer starts empty before the timer begins.
    core.link.buf.frame_len = 0;
    core.link.buf.frame_pos = 0;
    main_window.reload_editors();
    main_window.show_hide();
    main_window.wall_view()->Picture1_Paint();
    // Timer1 starts last, so the 100 ms ticks begin only once everything is wired.
    main_window.timer1()->start();
    host_.process_events();
    return 0;
}

void OperatorApp::run_loop() {
    core_->loop.run();
    // The status output's pending line is flushed once the loop has ended.
    core_->status.flush_line();
}

int parse_program_options(int argc, char** argv, ProgramOptions& options) {
    CLI::App app{"Tarvo: the operator's program for Tarvo LED walls", "tarvo"};
    app.add_option("--dir", options.dir, "app directory (default $TARVO_DIR, else ~/.local/share/tarvo)");
    std::vector<std::string> ports;
    app.add_option("--port", ports, "map a port name to a device, e.g. COM1=/dev/ttyUSB0")->type_name("COMn=PATH");
    // Given without a value, simulated_wall may stay empty; the check after parsing fills in
    // 12x12.
    auto* simulate = app.add_option("--simulate", options.simulated_wall,
                                    "run on a simulated wall (tarvo-wallsim) of COLSxROWS modules")
                         ->expected(0, 1)
                         ->type_name("COLSxROWS")
                         ->default_str("12x12");
    app.add_option("--grabber", options.grabber_device,
                   "capture from this video4linux device through tarvo-grabberd, e.g. /dev/video0")
        ->type_name("DEVICE");
    app.add_option("--sensor-board", options.sensor_device,
                   "read the light sensor from this comedi board through tarvo-sensord, e.g. /dev/comedi0")
        ->type_name("DEVICE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        // A parse result whose exit code is 0, such as a help request, becomes -1, which
        // tarvo_main turns into a clean exit without running; real errors give 2.
        return code == 0 ? -1 : 2;
    }
    // The first text that PortMap::parse_option rejects ends parsing with code 2.
    for (const std::string& text : ports) {
        int n = 0;
        std::string path;
        if (!PortMap::parse_option(text, n, path)) {
            std::cerr << "tarvo: --port takes COMn=PATH with n 1..4, not \"" << text << "\"\n";
            return 2;
        }
        options.ports.emplace_back(n, path);
    }
    options.simulate = simulate->count() > 0;
    if (options.simulate) {
        if (options.simulated_wall.empty()) options.simulated_wall = "12x12";
        // One or two digits on each side, such as 12x12 or 4x2; 123x4 is refused.
        static const std::regex kSize("[0-9]{1,2}x[0-9]{1,2}");
        if (!std::regex_match(options.simulated_wall, kSize)) {
            std::cerr << "tarvo: --simulate takes COLSxROWS, e.g. 12x12, not \"" << options.simulated_wall << "\"\n";
            return 2;
        }
    }
    return 0;
}

bool display_available(const char* display, const char* wayland_display, const char* qt_qpa_platform) {
    // Any one of the three being set makes a display count as available.
    return !empty_env(display) || !empty_env(wayland_display) || !empty_env(qt_qpa_platform);
}

int tarvo_main(int argc, char** argv) {
    ProgramOptions options;
    // Negative means a clean exit after help output, positive a usage error.
    if (int code = parse_program_options(argc, argv, options); code != 0) return code < 0 ? 0 : code;
    if (!display_available(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"))) {
        std::cerr << "tarvo: no display (DISPLAY and WAYLAND_DISPLAY are empty); set QT_QPA_PLATFORM to run without one\n";
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarvo");
    QApplication::setOrganizationName("Tarvo");
    // Closing the last window does not quit Qt, so the main loop decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);
    OperatorApp app(options);
    if (int code = app.start(); code != 0) return code;
    // The callback closes the main window when a signal this object watches arrives during
    // run_loop.
    TerminationSignals termination([&app] { app.main_window().close(); });
    app.run_loop();
    return 0;
}

}  // namespace tarvo
