#pragma once
// Brightness, gamma and colour levels on the wall: what is sent to the modules and in which
// order, the per-module level sets, the defaults, and the refresh of wall data.
//
// Who calls what (the main loop's request flags and the main window's controls):
//   picture-position request (loop step 8) -> send_picture_position()
//   level request (step 9)   -> refresh_wall_data() after "Refresh Wall-Datas ?" answered Yes,
//                               else recompute_gamma() and, for value 2, send_gamma("SAVE")
//   gamma request (step 10)  -> recompute_gamma(), then send_gamma("SAVE") for 2, "SEND" for 3
//   levels_changed (step 12) -> send_changed_levels()
//   update_wall button       -> update_wall_Click()            ("Refresh Wall")
//   set_rgb100 button        -> set_rgb100_Click()             ("Default to 100%")
//   Flash button             -> Flash_Click()                  ("Save Parameters")
//   Volt_to_pc button        -> Volt_to_pc_Click()             ("All Levels  -> PC")
//   Command_default_global   -> Command_default_global_Click() ("Factory Default")
//   all_units_default        -> all_units_default_Click()      ("Set all Panels to  Default Calibration")
//   Check_factory clicked, current module changed -> show_levels()
//   connect scan's level read-back               -> wall_to_pc("L") (install as its hook)
// The program around it is reached through LevelHooks: raising the loop's requests, the
// editors of other Parts (change_opara5, genlock, fan option, run), and redrawing.
#include "link/link.h"
#include "wall/gamma.h"
#include "wall/wall_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class WaitWindow;

struct LevelHooks {
    // The main loop's request flags (Part of the loop: the values 2 and 3 as documented there).
    std::function<void()> request_picture_position;
    std::function<void(int value)> request_level;
    std::function<void(int value)> request_gamma;
    // The update-wall button has sent the wall settings (the connect scan's `wall_updated`).
    std::function<void()> mark_wall_updated;
    // Stores the wall data file ("S").
    std::function<void()> save_wall_data;
    // Applies one parameter change as the entry editors do (clamp, redraw, raise requests).
    // When unset, the value is clamped and stored and its requests raised here.
    std::function<void(int entry, int value)> change_opara5;
    // The genlock button's action, and its "SEND" of a target to one module.
    std::function<void()> genlock_defaults;
    std::function<void(int x, int y, int target)> genlock_send;
    // Whether level editing is on (Check_enableadjust2); unset counts as on.
    std::function<bool()> levels_enabled;
    // Option buttons of the main window: Option_fan(i) and `run`.
    std::function<void(int index)> select_fan_option;
    std::function<void()> select_run_option;
    // Redraws: the Picture6 level boxes, the Picture5 entries, the wall view, Picture_gamma.
    std::function<void()> show_level_boxes;
    std::function<void(int entry)> redraw_value;
    std::function<void()> repaint_wall;
    std::function<void()> plot_gamma;
};

class WallLevels {
public:
    static constexpr double kRedFactoryFactor = 0.762;  // the red factory level is stored scaled
    static constexpr std::int32_t kFullLevel = 1024;    // 100 %

    WallLevels(Link& link, WallModel& model);

    // ---- gamma and wall-wide brightness
    // Recomputes both tables into model.gamma and plots them.
    void recompute_gamma();
    // Mode "SAVE", "SEND", "PIXEL_ADJUST" or "". Sends the 16-bit tables to all modules when
    // they differ from those last sent (always with "SEND"), then the colour bytes.
    void send_gamma(const std::string& mode);
    bool send_gamma_busy() const { return gamma_busy_; }
    void send_picture_position();
    // The update_wall button without its F1 help.
    void update_wall_Click();

    // ---- per-module level sets (0 operator, 1 factory)
    // The set shown and edited: 1 while Check_factory is ticked.
    int shown_set = 0;
    // Puts the current module's shown set into level_values.
    void show_levels();
    // Mode "R" reads the set from module (x, y); anything else sends it. Modules without a
    // version are skipped. 0 on success, 1 when the module is absent or a read failed (memory
    // is then unchanged).
    int transfer_level_set(int x, int y, int set, const std::string& mode);
    // Loop step 12: level_values into the current module's shown set, and send it.
    void send_changed_levels();
    void set_rgb100_Click();
    void Flash_Click();
    void Volt_to_pc_Click() { wall_to_pc("L"); }
    // Mode "L": both level sets of every present, enabled module of the wall into memory. The
    // modules whose read failed are returned (also reported).
    std::vector<std::pair<int, int>> wall_to_pc(const std::string& mode);

    // ---- defaults and refresh
    void Command_default_global_Click();
    void all_units_default_Click();
    // For every present module whose option byte lacks bit 1: the default levels, picture
    // position and genlock. Returns the modules that could not be read (nothing is written to
    // them).
    std::vector<std::pair<int, int>> refresh_wall_data();

    LevelHooks hooks;
    WaitWindow* wait_window = nullptr;  // shows "Error in send_gamma" when set

private:
    void change_parameter(int entry, int value);
    void raise_level(int value);
    void raise_gamma(int value);
    void raise_picture_position();
    void set_entry_quietly(int entry, int value);
    void report_unread(const std::vector<std::pair<int, int>>& modules, const std::string& what);

    Link& link_;
    WallModel& model_;
    bool gamma_busy_ = false;
    // The 16-bit tables last sent; none before the first send.
    std::optional<std::array<std::array<std::int32_t, 256>, 3>> last_sent_;
};

}  // namespace tarvo
