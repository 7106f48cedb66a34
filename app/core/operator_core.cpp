/*
 * Builds the operator core's parts from the front end's clock, host, port opener, settings store
 * and wall model, and gives the start-up its helpers: the caption text, a counter check, the
 * interface search and loading or saving wall data. The members are built in their declared order,
 * so each reference passed to a later member already refers to a built object. After that the
 * constructor hands the timing its link and connects the level steps to the loop and the
 * connection, with a callback that saves the wall data.
 */
#include "core/operator_core.h"

#include "wall/level_steps.h"

#include "core/settings.h"
#include "wall/wall_data.h"

namespace tarvo {

OperatorCore::OperatorCore(Clock& clk, Host& h, SerialPortOpener& opener, SettingsStore& store, WallModel& wall_model,
                           OperatorViews views)
    : clock(clk),
      host(h),
      settings(store),
      timing(clk, h),
      status(h),
      link(timing, status),
      model(wall_model),
      connection(link, model, views.wall_view),
      port_scan(link, ports, opener),
      wait_window(timing, views.wait),
      loop(timing, status, link, model, connection, wait_window, views.main_window),
      levels(link, model) {
    // Timing is built before the link, so it gets the link here; until then wait_link_ms only
    // idles and never polls.
    timing.set_link(&link);
    levels.wait_window = &wait_window;
    connect_level_steps(levels, loop, connection, [this] { save_wall_data(); });
}

// " 3.1001" cut to five characters gives " 3.10".
std::string OperatorCore::version_text() { return std::string(" 3.1001").substr(0, 5); }

std::string OperatorCore::main_window_caption(const std::string& app_dir) {
    return "Tarvo " + version_text() + "  Setup for Tarvo Series" + "    DIR: " + app_dir;
}

// The first reading is taken before the loop, so `readings` comparisons are made; zero or fewer
// readings returns true.
bool OperatorCore::counter_is_monotonic(Clock& clk, int readings) {
    std::int64_t last = clk.counter();
    bool monotonic = true;
    for (int i = 0; i < readings; ++i) {
        const std::int64_t now = clk.counter();
        if (now < last) monotonic = false;
        last = now;
    }
    return monotonic;
}

int OperatorCore::find_interface() {
    // 0 means no interface was found; otherwise this is the COM number, e.g. 3 gives "COM3:
    // initialized for RS232-DSP".
    const int port = port_scan.rs232_dsp_on();
    if (port == 0)
        status.show_status("! No RS232-DSP Interface found ", "C");
    else
        status.show_status("COM" + std::to_string(port) + ": initialized for RS232-DSP", "C");
    return port;
}

void OperatorCore::load_wall_data() {
    std::string message;
    // A message from wall_data is shown even when it succeeded, and the geometry is applied even
    // after a failed load.
    if (wall_data(model, "G", message) != 0 || !message.empty()) status.show_status(message, "C");
    model.apply_wall_geometry();
}

void OperatorCore::save_wall_data() {
    std::string message;
    if (wall_data(model, "S", message) != 0) status.show_status(message, "C");
}

// The model's number is set first so that load_wall_data reads the newly chosen memory.
void OperatorCore::change_wall_memory(int number) {
    model.wall_memory = number;
    std::string text = std::to_string(number);
    wall_setting(settings, "S", text);
    load_wall_data();
}

}  // namespace tarvo
