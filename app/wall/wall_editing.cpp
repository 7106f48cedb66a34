/*
 * Handles WallEditor's wall view and value boxes. Mouse and key input pick, select and move
 * modules, drive the level drag, and feed request fields of the main loop; the loop steps
 * installed here act on those requests. The editor keeps the last clicked and hovered slots and
 * the group flag, while the cursor lives in the model; pick and move_cursor move cursor and click
 * position together. Most commands forward to the addressing, levels and connection parts, then
 * redraw through the optional view.
 */
#include "wall/wall_editing.h"

#include "genlock/genlock.h"

#include <algorithm>
#include <cctype>

namespace tarvo {
namespace {

// Given to drag.steps at construction and again on each press in the wall view.
constexpr int kDragSensitivity = 5;
// Entries 13..15 are the colour levels; entry minus 13 gives level colour 0..2.
constexpr int kFirstColourEntry = 13;
constexpr int kLastColourEntry = 15;

// Outer spaces are removed and letters upper-cased; all-blank text gives an empty string.
std::string trimmed_upper(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(' ');
    std::string out = text.substr(first, last - first + 1);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The parameter and test-display parts are built from the same model, link and loop the editor
// holds by reference, so those must outlive the editor.
WallEditor::WallEditor(WallEditingParts parts)
    : parameters(parts.model, parts.loop),
      test_display(parts.link, parts.model),
      link_(parts.link),
      model_(parts.model),
      loop_(parts.loop),
      connection_(parts.connection),
      levels_(parts.levels),
      wait_window_(parts.wait_window),
      pointer_(parts.pointer) {
    drag.steps = kDragSensitivity;
    drag.offset_x = 1;
    drag.offset_y = 1;
}

void WallEditor::repaint() {
    if (view) view->repaint_wall();
}

void WallEditor::save() {
    if (save_wall_data) save_wall_data();
}

// ---- the wall view ---------------------------------------------------------------------

GridPosition WallEditor::position_under(int X, int Y) const {
    GridPosition p;
    // Without a layout, a default-constructed WallViewLayout does the mapping.
    if (layout) {
        layout->position_under(model_, X, Y, p.x, p.y);
    } else {
        WallViewLayout unit_cells;
        unit_cells.position_under(model_, X, Y, p.x, p.y);
    }
    return p;
}

// Example: a press on (3,5), where no module answers, with a module at (3,4), gives (3,4). Row 0
// is never shifted.
GridPosition WallEditor::module_under(int X, int Y) const {
    GridPosition p = position_under(X, Y);
    // The lower half of a double-height box belongs to the module above.
    if (!model_.modules.at(p.x, p.y).present() && p.y >= 1 && model_.modules.at(p.x, p.y - 1).present()) --p.y;
    return p;
}

// Reads level sets 0 and 1 of the current module ("R") before showing them. With no module at the
// cursor, the level boxes are cleared and nothing is read.
void WallEditor::show_picked_levels() {
    const int x = model_.cursor_x;
    const int y = model_.cursor_y;
    if (!present(x, y)) {
        if (view) view->clear_level_boxes();
        return;
    }
    levels_.transfer_level_set(x, y, 0, "R");
    levels_.transfer_level_set(x, y, 1, "R");
    levels_.show_levels();
    if (view) view->show_level_boxes();
}

void WallEditor::start_drag() {
    // A move with the button held starts the drag and counts it as held, so that the
    // release ends it even when the mouse did not move in between.
    drag.move(pointer_, 1);
}

// Only a held drag is released, so repeated calls send nothing more.
void WallEditor::end_drag() {
    if (drag.is_down) drag.move(pointer_, 0);
}

// Cursor and click position both follow the press. In group mode a present module also flips its
// selection, so a second click takes it out of the group.
void WallEditor::pick(int X, int Y) {
    const GridPosition p = module_under(X, Y);
    model_.cursor_x = static_cast<std::int16_t>(p.x);
    model_.cursor_y = static_cast<std::int16_t>(p.y);
    click_x = p.x;
    click_y = p.y;
    if (group && present(p.x, p.y)) {
        Cmodule& m = model_.modules.at(p.x, p.y);
        m.selected = m.selected ? 0 : 1;
    }
}

// With moving on, a right press first moves the current module to the slot under the pointer; the
// pick that follows then lands on it there. The drag is reset on every press, and with a level
// colour chosen its value starts at 0.
void WallEditor::Picture1_MouseDown(int button, int X, int Y) {
    if (button == kRightButton && move_enabled) {
        const GridPosition target = position_under(X, Y);
        move_current_to(target.x, target.y);
    }
    if (view) view->clear_wall_tool_tip();
    pick(X, Y);
    repaint();
    show_picked_levels();
    drag.steps = kDragSensitivity;
    drag.offset_x = 1;
    drag.offset_y = 1;
    if (loop_.level_colour >= 0) drag.set_value(0);
    if (levels_enabled()) start_drag();
}

// Without the left button, any drag is ended first. A hover change requests a position mark only
// while not dragging, and only over a module or with moving on.
void WallEditor::Picture1_MouseMove(int buttons, int X, int Y) {
    const int left = (buttons & kLeftButton) ? 1 : 0;
    if (!left) end_drag();
    if (wait_window_.busy()) {
        if (view) view->refresh_wait_window();
    } else if (levels_enabled() && !drag.is_down) {
        const GridPosition p = module_under(X, Y);
        const bool changed = p.x != hover_x || p.y != hover_y;
        hover_x = p.x;
        hover_y = p.y;
        if (changed && (present(p.x, p.y) || move_enabled)) loop_.requests.position = 1;
    }
    // With level editing off the drag never starts, so the pointer is never pinned.
    drag.move(pointer_, levels_enabled() ? left : 0);
    // Drag changes add up in level_delta until the loop takes them, clamped to 16 bits: 32760 plus
    // 10 stays 32767.
    if (levels_enabled() && drag.change != 0) {
        const int delta = std::clamp(loop_.requests.level_delta + drag.change, -32768, 32767);
        loop_.requests.level_delta = static_cast<std::int16_t>(delta);
        loop_.requests.levels_changed = 1;
    }
}

void WallEditor::Picture1_MouseUp(int button, int X, int Y) {
    (void)button, (void)X, (void)Y;
    if (wait_window_.busy() && view) view->refresh_wait_window();
    end_drag();
}

void WallEditor::Picture1_LostFocus() {
    if (!group) return;
    // Only modules that answer join the group: the walk over it visits every selected slot.
    for (auto [x, y] : {std::pair<int, int>{model_.cursor_x, model_.cursor_y}, {click_x, click_y}})
        if (present(x, y)) model_.modules.at(x, y).selected = 1;
}

// The pointer has left the wall view, so drags in the value boxes and the view end. The hover
// becomes -1, so the next move inside counts as a change, and the adjust countdown restarts.
void WallEditor::Form_MouseMove() {
    if (view) view->end_value_drags();
    end_drag();
    hover_x = -1;
    hover_y = -1;
    loop_.reload_adjust_countdown();
}

// A step past an edge of the wall's inclusive bounds returns false and leaves the cursor, the
// click position and the view unchanged.
bool WallEditor::move_cursor(int dx, int dy) {
    const Cwall& wall = model_.wall;
    const int x = model_.cursor_x + dx;
    const int y = model_.cursor_y + dy;
    if (x < wall.x0 || x > wall.x1() || y < wall.y0 || y > wall.y1()) return false;
    model_.cursor_x = static_cast<std::int16_t>(x);
    model_.cursor_y = static_cast<std::int16_t>(y);
    click_x = x;
    click_y = y;
    repaint();
    show_picked_levels();
    return true;
}

void WallEditor::toggle_current_selection() {
    if (!group || !present(model_.cursor_x, model_.cursor_y)) return;
    Cmodule& m = model_.modules.at(model_.cursor_x, model_.cursor_y);
    m.selected = m.selected ? 0 : 1;
    repaint();
}

// ---- selection and moving --------------------------------------------------------------

void WallEditor::all_modules_Click() {
    // Covers kCorner by kCorner slots and selects only present modules. Clearing resets every slot
    // and also leaves group mode.
    for (int y = 0; y < kCorner; ++y)
        for (int x = 0; x < kCorner; ++x)
            if (present(x, y)) model_.modules.at(x, y).selected = 1;
    repaint();
}

void WallEditor::clear_modules_Click() {
    for (int y = 0; y < kCorner; ++y)
        for (int x = 0; x < kCorner; ++x) model_.modules.at(x, y).selected = 0;
    group = false;
    if (view) view->untick_group();
    repaint();
}

// A refusal is reported only when the target differs from the current slot, so a right press on
// the module itself stays silent.
MoveResult WallEditor::move_current_to(int tx, int ty) {
    const int x = model_.cursor_x;
    const int y = model_.cursor_y;
    const MoveResult result = move_module(link_, model_, tx, ty);
    if (result == MoveResult::kMoved) {
        repaint();
    } else if (tx != x || ty != y) {
        link_.status().show_status(move_refusal(result, x, y, tx, ty), "C");
    }
    return result;
}

// Hands the group flag and the click position to walk.
std::int16_t WallEditor::next_module(std::int16_t state) {
    return walk.next_module(model_, state, group, click_x, click_y);
}

// ---- addressing commands ---------------------------------------------------------------

void WallEditor::Command_adress_dip_all_Click() { address_dip_all(link_); }

void WallEditor::Command_adress_dip_Click() { address_dip(link_, model_.cursor_x, model_.cursor_y); }

// The picture is frozen through the connection and the view's option before the addresses are
// shown.
void WallEditor::Command_show_xy_Click() {
    connection_.freeze_Click();
    if (view) view->select_freeze();
    show_addresses(link_);
}

// The two origin boxes are redrawn because the split set them to 0. Then a connect runs, through
// press_connect when the window set one.
void WallEditor::Command_unreval_Click() {
    split_addresses(link_, model_, model_.cursor_x, model_.cursor_y);
    if (view) {
        view->redraw_value(value_index::origin_x);
        view->redraw_value(value_index::origin_y);
    }
    if (press_connect)
        press_connect();
    else
        connection_.connect_Click();
}

// ---- the adjust frame, wall memory and name --------------------------------------------

void WallEditor::Check_enableadjust2_Click(bool ticked) {
    // Levels are read only on the first tick made while connected with a port open. levels_read
    // stays true afterwards, so later ticks read nothing.
    if (ticked) {
        connection_.levels_enabled = 1;
        if (!levels_read && connection_.wall_connected && link_.has_port()) {
            levels_read = true;
            if (connection_.read_levels_from_wall)
                connection_.read_levels_from_wall();
            else
                levels_.wall_to_pc("L");
        }
    } else {
        connection_.levels_enabled = 0;
        if (view) view->blank_adjust_countdown();
    }
    if (view) view->show_hide();
}

// Only the first character counts: "3A" gives 3, and empty or non-digit text gives 0.
int WallEditor::wall_memory_number(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
    return text[0] - '0';
}

int WallEditor::wall_number0_Change(const std::string& text) {
    const int number = wall_memory_number(text);
    if (load_wall_memory) load_wall_memory(number);
    return number;
}

bool WallEditor::zev_logo(const std::string& name) { return trimmed_upper(name) == "DODARUR"; }

// While a load applies the record, the change is stored but not saved.
void WallEditor::wall_name_Change(const std::string& name) {
    model_.wall_name = name;
    if (!model_.loading_wall_data) save();
    if (view) view->show_logo(zev_logo(name));
}

// ---- the value boxes -------------------------------------------------------------------

void WallEditor::Picture6_MouseDown(int i) {
    // Only indices 0..2 are colours. If the view refuses the option, level_colour stays as it was;
    // with no view it is taken directly.
    if (i < 0 || i > 2) return;
    if (!view || view->select_colour_option(i)) loop_.level_colour = i;
    levels_.show_levels();
    if (view) view->show_level_boxes();
}

void WallEditor::Picture6_Changed(int i) {
    (void)i;
    // With editing on, the change is only flagged for the loop and the boxes are left as they are.
    if (levels_enabled()) {
        loop_.requests.levels_changed = 1;
        return;
    }
    // Level editing is off: the boxes go back to what the module holds.
    levels_.show_levels();
    if (view) view->show_level_boxes();
}

void WallEditor::Picture6_MouseUp(int i) {
    (void)i;
    save();
    repaint();
}

// A press on any box connects first when the wall is not connected. Colour entries also select
// their level colour: entry 14 selects colour 1.
void WallEditor::Picture5_MouseDown(int i) {
    if (connection_.wall_connected == 0) {
        if (press_connect)
            press_connect();
        else
            connection_.connect_Click();
    }
    if (i >= kFirstColourEntry && i <= kLastColourEntry) loop_.level_colour = i - kFirstColourEntry;
}

// Out-of-range indices are ignored; otherwise the box's current value goes on with its entry
// number.
void WallEditor::Picture5_Changed(int i) {
    if (i < 0 || i >= kValueCount) return;
    parameters.change_opara5(i, model_.values[static_cast<std::size_t>(i)].value());
}

// Genlock entries are sent to the wall on release rather than on each step, and every release
// saves.
void WallEditor::Picture5_MouseUp(int i) {
    if (i == value_index::genlock || i == value_index::genlock_options) genlock_edited(model_, link_);
    save();
}

// ---- main loop steps -------------------------------------------------------------------

void WallEditor::install_loop_steps() {
    // The steps capture this, so the editor must outlive the loop's use of them. change_opara5 is
    // filled only when levels has none, so a hook set elsewhere wins.
    LoopSteps& steps = loop_.steps;
    steps.mark_hovered_module = [this] {
        test_display.mark_hovered_module(hover_x, hover_y, loop_.level_colour, parameters.act_fill_color_index);
    };
    steps.send_test_display = [this] { test_display.send_test_display(parameters.act_fill_color_index); };
    steps.apply_level_steps = [this](int) {
        if (view) view->show_level_boxes();
    };
    parameters.save_wall_data = [this] { save(); };
    if (!levels_.hooks.change_opara5)
        levels_.hooks.change_opara5 = [this](int entry, int value) { parameters.change_opara5(entry, value); };
}

}  // namespace tarvo
