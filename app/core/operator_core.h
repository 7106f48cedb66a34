#pragma once
// Everything the operator program runs on, below its windows: waits, status output, the
// link, the wall, the connect scan, the wait window's logic and the main loop. The front
// end supplies the outside world (clock, host, ports, settings), the wall model its
// windows edit, and the views.
#include "core/main_loop.h"
#include "core/status_output.h"
#include "core/timing.h"
#include "core/user_levels.h"
#include "core/wait_window.h"
#include "link/connect_scan.h"
#include "link/link.h"
#include "link/port_map.h"
#include "link/port_scan.h"
#include "platform/settings_store.h"
#include "wall/levels.h"
#include "wall/wall_model.h"

#include <string>

namespace tarvo {

// The views the core draws on; the main window provides them.
struct OperatorViews {
    WaitWindowView& wait;
    ConnectObserver& wall_view;
    MainLoopView& main_window;
};

class OperatorCore {
public:
    OperatorCore(Clock& clock, Host& host, SerialPortOpener& opener, SettingsStore& settings, WallModel& model,
                 OperatorViews views);

    // " 3.10": the first five characters of the version number's text with its leading blank.
    static std::string version_text();
    // "Tarvo  3.10  Setup for Tarvo Series    DIR: " + app directory.
    static std::string main_window_caption(const std::string& app_dir);
    // Whether `readings` counter readings in a row never go backwards.
    static bool counter_is_monotonic(Clock& clock, int readings);

    // Runs the port scan and reports its outcome as the start-up does.
    int find_interface();
    // Loads the wall data of the current wall memory; reports a failure on the status.
    void load_wall_data();
    // Saves it; reports a failure on the status.
    void save_wall_data();
    // The wall memory chosen in `wall_number0`: stored as setting "Wall", then loaded.
    void change_wall_memory(int number);

    Clock& clock;
    Host& host;
    SettingsStore& settings;
    Timing timing;
    StatusOutput status;
    Link link;
    WallModel& model;
    WallConnection connection;
    PortMap ports;
    PortScan port_scan;
    WaitWindow wait_window;
    MainLoop loop;
    // Brightness, gamma and colour levels, wired into the loop's steps and the connect scan.
    WallLevels levels;
    ServiceCodes service_codes;
    std::string ini_password;  // "Password" of section "USER_LEVEL"
};

}  // namespace tarvo
