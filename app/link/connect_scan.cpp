/*
 * Scans the wall for modules and keeps their identity in the model. connect2 first turns connect
 * mode on for all modules. It then walks the model's cursor over every cell of the wall, sends
 * each cell a connect frame and waits for its three-byte reply. A reply whose third byte matches
 * the check counts as present, and read_module_id stores version, DSP type, fv_type and revision.
 * Afterwards the cursor is restored, the wall recalculated, levels possibly read back and connect
 * mode turned off. The click handlers send write-lock, restart and run or freeze commands to all
 * modules or to the cursor's module.
 */
#include "link/connect_scan.h"

#include "link/commands.h"

namespace tarvo {
namespace {

constexpr int kConnectCheckLead = 17;      // the connect lead byte, part of the check
constexpr double kPresentSettleMs = 90;    // a module that answered needs this before reads
constexpr int kIdentifyAttempts = 5;
constexpr int kOneCharacterAbove = 30;     // wider walls show one character per cell
constexpr double kConnectWaitMaxMs = 1000;  // the reply's time-out ends the wait long before this

}  // namespace

WallConnection::WallConnection(Link& link, WallModel& model, ConnectObserver& observer)
    : link_(link), model_(model), observer_(observer) {}

int WallConnection::read_module_id(int x, int y) {
    Cmodule& module = model_.modules.at(x, y);
    std::int16_t byte[1] = {0};
    // A failed version read marks the module absent and leaves dsp_typ, fv_type and revision as
    // they were.
    if (link_.read_bytes(x, y, cmd::kControl, cmd0::kVersion, 1, byte, 0, kIdentifyAttempts) != 0) {
        module.version = 0;
        return 0;
    }
    const std::int16_t version = byte[0];
    if (link_.read_bytes(x, y, cmd::kControl, cmd0::kDspType, 1, byte, 0, kIdentifyAttempts) == 0)
        module.dsp_typ = byte[0];
    // Plane 1 of the version register: byte 0x3A gives fv_type 10 and revision 3.
    if (link_.read_bytes(x, y, cmd::kControl, cmd0::kVersion, 1, byte, 1, kIdentifyAttempts) == 0) {
        module.fv_type = static_cast<std::int16_t>(byte[0] & 15);
        module.revision = static_cast<std::int16_t>((byte[0] / 16) & 15);
    }
    // version is stored after the other reads, and their failures do not stop it, so the module
    // counts as present.
    module.version = version;
    return version;
}

int WallConnection::identify_module(int x, int y) {
    // The reads run with the read flag set on this module, and the flag is then cleared on every
    // module.
    link_.set_read_flag(x, y, 1);
    int version = read_module_id(x, y);
    model_.modules.at(x, y).version = static_cast<std::int16_t>(version);
    link_.set_read_flag(kAllModulesX, kAllModulesY, 0);
    return version;
}

int WallConnection::connect_or_identify(int x, int y) {
    // Only the first call scans the whole wall; later calls identify the single module.
    if (wall_connected != 0) return identify_module(x, y);
    connect_Click();
    wall_connected = 1;
    return model_.modules.at(x, y).version;
}

void WallConnection::connect_Click() {
    // A click that arrives inside a running scan's wait must not start a second scan
    // over the first.
    if (connect_button_lit) return;
    connect_button_lit = true;
    connect2();
    connect_button_lit = false;
}

void WallConnection::connect2() {
    link_.status().show_status(" Connect ", "C");
    const std::int16_t on[2] = {1, 1};
    link_.send_bytes(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kConnectMode, 2, on, "WAIT", 0);
    link_.timing().wait_link_ms(10);

    const std::int16_t saved_x = model_.cursor_x, saved_y = model_.cursor_y;
    observer_.redraw_grid();
    Cwall& wall = model_.wall;
    Host& host = link_.timing().host();
    const int rows = wall.y1() - wall.y0 + 1;
    bool cancelled = false;
    // The cursor itself walks the scan, so the view follows it.
    for (model_.cursor_y = wall.y0; model_.cursor_y <= wall.y1() && !cancelled; ++model_.cursor_y) {
        host.progress("Connect", model_.cursor_y - wall.y0, rows);
        for (model_.cursor_x = wall.x0; model_.cursor_x <= wall.x1(); ++model_.cursor_x) {
            // Cancelling is checked per cell. It ends the row at once, and the outer loop's
            // condition then ends the scan.
            if (host.cancel_requested()) {
                cancelled = true;
                break;
            }
            const int x = model_.cursor_x, y = model_.cursor_y;
            const std::string frame = "C" + frame_field(x) + " " + frame_field(y) + " RRR";
            // The reply state is reset before each frame, so the wait below sees only this cell's
            // reply.
            link_.buf.frame_pos = 0;
            link_.buf.frame_len = 0;
            link_.buf.link_error = 0;
            link_.transmit_frame(frame, 0, "RS232");
            // The connect reply's own time-out ends this wait.
            link_.timing().wait_link_until(
                [this] { return link_.buf.frame_pos >= 3 || link_.buf.link_error != 0; }, kConnectWaitMaxMs);

            // A module that does not answer now is marked absent even if an earlier scan found it.
            model_.modules.at(x, y).version = 0;
            // For x = 2, y = 3 the check byte must be 2 + 3 + 17 = 22; for x = 200, y = 100 it
            // wraps to 317 & 255 = 61.
            const bool answered = link_.buf.frame_pos == 3 &&
                                  link_.buf.frame_values[2] == ((x + y + kConnectCheckLead) & 255);
            if (!answered) continue;
            link_.timing().wait_link_ms(kPresentSettleMs);
            read_module_id(x, y);
            std::string text = model_.modules.at(x, y).version_str();
            // Walls more than 30 columns wide show only the first character of the version.
            if (wall.Xn > kOneCharacterAbove && !text.empty()) text = text.substr(0, 1);
            observer_.show_version(x, y, text);
        }
    }
    host.progress_end();
    if (cancelled) link_.status().show_status("Connect cancelled: the modules not reached keep their last state", "C");
    model_.cursor_x = saved_x;
    model_.cursor_y = saved_y;
    wall_connected = 1;
    wall.calculate(model_.modules);

    // Levels are read back when wall_updated is 0 or levels_enabled is set, and only if the hook
    // is installed.
    if (wall_updated == 0 || levels_enabled != 0) {
        if (read_levels_from_wall) read_levels_from_wall();
    }
    const std::int16_t off[2] = {0, 0};
    link_.send_bytes(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kConnectMode, 2, off, "WAIT", 0);
    observer_.redraw_wall("CONNECT");
}

void WallConnection::enable_wr_all_Click() {
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kWriteLock, 0, "WAIT");
    // Clears the model's flag on every created cell of the whole grid, not only on the wall's
    // cells.
    for (int y = 0; y < ModuleGrid::kRows; ++y)
        for (int x = 0; x < ModuleGrid::kColumns; ++x)
            if (model_.modules.created(x, y)) model_.modules.at(x, y).disable_pc_to_dsp = 0;
    observer_.redraw_wall("ENABLE");
}

void WallConnection::enable_wr_Click() {
    // All modules are locked first and then each selected one is unlocked again; the model's
    // disable flag mirrors that.
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kWriteLock, 1, "WAIT");
    for (int y = 0; y < model_.wall.Yn; ++y) {
        for (int x = 0; x < model_.wall.Xn; ++x) {
            Cmodule& module = model_.modules.at(x, y);
            const bool selected = module.selected != 0;
            module.disable_pc_to_dsp = selected ? 0 : 1;
            if (selected) link_.send_byte(x, y, cmd::kControl, cmd0::kWriteLock, 0, "WAIT");
        }
    }
    observer_.redraw_wall("ENABLE");
}

void WallConnection::m_reset_wall_Click() {
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kFlashControl, cmd0::kRestart, "WAIT");
    link_.status().show_status("Watchdog reboot after max. 15 sek.", "C");
}

void WallConnection::m_reset_module_Click() {
    link_.send_byte(model_.cursor_x, model_.cursor_y, cmd::kControl, cmd0::kFlashControl, cmd0::kRestart, "WAIT");
    link_.status().show_status("Watchdog reboot after max. 15 sek.", "C");
}

void WallConnection::freeze_Click() {
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kRun, 0, "WAIT");
}

void WallConnection::run_Click() {
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kRun, 1, "WAIT");
}

void WallConnection::run_MouseDown() {
    run_Click();
    // Each press also flips run_button_value, on top of sending run.
    run_button_value = !run_button_value;
}

}  // namespace tarvo
