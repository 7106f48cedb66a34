#pragma once
// The operator's work on the wall view and the controls around it, without a window:
// picking the current module, group selection, moving (which re-addresses the module), the
// addressing commands, level editing by dragging over the view, the value boxes of the
// parameter table and of the module levels, the wall memory and the wall name.
//
// The window forwards its events here (wall_editing_window.cpp):
//   Picture1 press/move/release/focus out -> Picture1_MouseDown/MouseMove/MouseUp/LostFocus
//   mouse move over the main window itself -> Form_MouseMove
//   Picture5_i, Picture6_i pressed/changed/released -> Picture5_*/Picture6_*
//   Check_select_group, Check_move, Check_enableadjust2, all_modules, clear_modules,
//   Command_adress_dip_all, Command_adress_dip, Command_show_xy, Command_unreval,
//   wall_number0, wall_name, gamma3 -> the handlers of the same name
// and fills the main loop's steps 7 (marking), 11 (level display) and 13 (test display)
// with install_loop_steps().
#include "core/main_loop.h"
#include "core/wait_window.h"
#include "link/connect_scan.h"
#include "link/link.h"
#include "platform/pointer.h"
#include "wall/change_opara5.h"
#include "wall/cmouseval.h"
#include "wall/levels.h"
#include "wall/module_walk.h"
#include "wall/test_display.h"
#include "wall/wall_addressing.h"
#include "wall/wall_model.h"
#include "wall/wall_view_layout.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvo {

// What the editor changes on the main window besides the values themselves.
class WallEditingView : public ParameterView {
public:
    virtual void clear_wall_tool_tip() {}
    // The three Picture6 boxes show level_values, or nothing (no module there).
    virtual void show_level_boxes() {}
    virtual void clear_level_boxes() {}
    virtual void untick_group() {}
    // Picture_logo_zev instead of Picture_logo.
    virtual void show_logo(bool zev) { (void)zev; }
    // Selects the colour option Option1(colour); false when that option is disabled.
    virtual bool select_colour_option(int colour) {
        (void)colour;
        return true;
    }
    virtual void select_freeze() {}
    // Keeps a running question of the wait window in front.
    virtual void refresh_wait_window() {}
    virtual void blank_adjust_countdown() {}
    virtual void show_hide() {}
    // Every value box of the main window that is being dragged lets go.
    virtual void end_value_drags() {}
};

// What the editor works on; all of it outlives the editor.
struct WallEditingParts {
    Link& link;
    WallModel& model;
    MainLoop& loop;
    WallConnection& connection;
    WallLevels& levels;
    WaitWindow& wait_window;
    Pointer& pointer;
};

struct GridPosition {
    int x = 0;
    int y = 0;
    bool operator==(const GridPosition&) const = default;
};

class WallEditor {
public:
    static constexpr int kLeftButton = 1;
    static constexpr int kRightButton = 2;
    static constexpr int kCorner = 12;  // all_modules and clear_modules cover x, y = 0..11

    explicit WallEditor(WallEditingParts parts);

    // ---- the wall view
    // The grid position under the box point (X, Y), clamped to 0..39 and 0..29.
    GridPosition position_under(int X, int Y) const;
    // The same, where the lower half of a double-height box belongs to the module above.
    GridPosition module_under(int X, int Y) const;

    void Picture1_MouseDown(int button, int X, int Y);
    void Picture1_MouseMove(int buttons, int X, int Y);
    void Picture1_MouseUp(int button, int X, int Y);
    void Picture1_LostFocus();
    // The mouse moved over the main window outside every box.
    void Form_MouseMove();
    // Keyboard on the wall view: the current module moves by (dx, dy) inside the wall;
    // false when it would leave it.
    bool move_cursor(int dx, int dy);
    // Space with "Group" ticked: the current module's selection flips.
    void toggle_current_selection();

    // ---- selection and moving
    void Check_select_group_Click(bool ticked) { group = ticked; }
    void Check_move_Click(bool ticked) { move_enabled = ticked; }
    void all_modules_Click();
    void clear_modules_Click();
    // The current module moves to (tx, ty); a refusal is said on the status line.
    MoveResult move_current_to(int tx, int ty);
    // next_module over the clicked module and, with "Group", the selected ones.
    std::int16_t next_module(std::int16_t state);

    // ---- addressing commands
    void Command_adress_dip_all_Click();
    void Command_adress_dip_Click();
    void Command_show_xy_Click();
    void Command_unreval_Click();

    // ---- the adjust frame, wall memory and name
    void Check_enableadjust2_Click(bool ticked);
    // The first character's digit, else 0: "12" -> 1, "x" -> 0, "" -> 0.
    static int wall_memory_number(const std::string& text);
    // Loads the chosen memory; returns the number to write back into the box.
    int wall_number0_Change(const std::string& text);
    void wall_name_Change(const std::string& name);
    // Whether the name asks for the second logo ("DODARUR", trimmed, any case).
    static bool zev_logo(const std::string& name);

    // ---- the value boxes: Picture6_i (module levels i = 0..2), Picture5_i (entries 0..99)
    void Picture6_MouseDown(int i);
    void Picture6_Changed(int i);
    void Picture6_MouseUp(int i);
    void Picture5_MouseDown(int i);
    void Picture5_Changed(int i);
    void Picture5_MouseUp(int i);

    // Loop steps 7, 11 and 13.
    void install_loop_steps();

    // Window state of this area.
    bool group = false;         // Check_select_group
    bool move_enabled = false;  // Check_move
    int click_x = 0;
    int click_y = 0;
    int hover_x = -1;
    int hover_y = -1;
    bool levels_read = false;   // all levels were read from the wall in this run
    Cmouseval drag;             // the drag over Picture1, counted in level steps

    ParameterEditor parameters;
    TestDisplay test_display;
    ModuleWalk walk;

    void set_view(WallEditingView* v) {
        view = v;
        parameters.view = v;
    }
    WallEditingView* view = nullptr;
    const WallViewLayout* layout = nullptr;  // the wall view's cells
    // Presses the connect button (the scan, with the button lit).
    std::function<void()> press_connect;
    // Stores the setting "Wall" and loads that wall memory.
    std::function<void(int number)> load_wall_memory;
    // Stores the wall data file.
    std::function<void()> save_wall_data;

private:
    bool present(int x, int y) { return model_.modules.at(x, y).present(); }
    bool levels_enabled() const { return connection_.levels_enabled != 0; }
    void repaint();
    void save();
    void pick(int X, int Y);
    void show_picked_levels();
    void start_drag();
    void end_drag();

    Link& link_;
    WallModel& model_;
    MainLoop& loop_;
    WallConnection& connection_;
    WallLevels& levels_;
    WaitWindow& wait_window_;
    Pointer& pointer_;
};

}  // namespace tarvo
