/*
 * Sends the wall's brightness, gamma tables, colour bytes and picture position to the modules
 * through Link, and moves each module's two level sets between memory and the modules. Wall-wide
 * sends address kAllModulesX/kAllModulesY; per-module transfers read or write one module's
 * register. State kept across calls is the model's values, gamma tables and cursor, plus
 * last_sent_ and gamma_busy_ here. Everything the program around must do goes through hooks, each
 * checked before it is called, so an unset hook just skips that step.
 */
#include "wall/levels.h"

#include "core/wait_window.h"
#include "link/commands.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr int kGammaBlock = 64;
constexpr int kLevelRetries = 5;

bool known_gamma_mode(const std::string& mode) {
    // An empty mode is valid. In send_gamma only "SEND" and "PIXEL_ADJUST" change what is sent, so
    // "SAVE" and "" behave alike there.
    return mode.empty() || mode == "SAVE" || mode == "SEND" || mode == "PIXEL_ADJUST";
}

// Set 1 uses the colour-correction register; every other set number, not just 0, maps to the
// level-defaults register.
int level_register(int set) { return set == 1 ? cmd1::kColourCorrection : cmd1::kLevelDefaults; }

}  // namespace

WallLevels::WallLevels(Link& link, WallModel& model) : link_(link), model_(model) {}

// ---- requests and editors of the program around ------------------------------------------

void WallLevels::raise_level(int value) {
    if (hooks.request_level) hooks.request_level(value);
}

void WallLevels::raise_gamma(int value) {
    if (hooks.request_gamma) hooks.request_gamma(value);
}

void WallLevels::raise_picture_position() {
    if (hooks.request_picture_position) hooks.request_picture_position();
}

void WallLevels::change_parameter(int entry, int value) {
    // When the editors' hook is installed it does all the work, and none of the steps below run.
    if (hooks.change_opara5) {
        hooks.change_opara5(entry, value);
        return;
    }
    // Without the editors: the same value and the same requests.
    model_.values[static_cast<std::size_t>(entry)].set_value(value);
    if (hooks.redraw_value) hooks.redraw_value(entry);
    // Each group of entries raises its own follow-up: the picture offsets a position request, the
    // geometry entries a relayout, and the level and gamma index ranges (inclusive) requests with
    // value 2.
    if (entry == value_index::picture_h || entry == value_index::picture_v) raise_picture_position();
    if (entry == value_index::columns || entry == value_index::rows || entry == value_index::origin_x ||
        entry == value_index::origin_y)
        model_.apply_wall_geometry();
    if (entry >= value_index::level_red && entry <= value_index::master_brightness) raise_level(2);
    if (entry >= value_index::gamma_red && entry <= value_index::gamma_offset) raise_gamma(2);
    if (entry != value_index::genlock) model_.genlock_target = static_cast<std::int16_t>(model_.values[value_index::genlock].value());
}

void WallLevels::set_entry_quietly(int entry, int value) { model_.values[static_cast<std::size_t>(entry)].set_value(value); }

void WallLevels::report_unread(const std::vector<std::pair<int, int>>& modules, const std::string& what) {
    if (modules.empty()) return;
    std::string text = " " + what + " not read, left unchanged:";
    // With what = "levels of" and modules (3,1) and (4,1), the text ends "left unchanged: 3,1
    // 4,1".
    for (auto [x, y] : modules) text += " " + std::to_string(x) + "," + std::to_string(y);
    link_.status().show_status(text, "C");
}

// ---- gamma and wall-wide brightness ------------------------------------------------------

void WallLevels::recompute_gamma() {
    // Tables are rebuilt from the current values and wall settings before the plot is redrawn, so
    // the plot shows what a following send would use.
    compute_gamma_tables(model_.values, model_.wall, model_.gamma);
    if (hooks.plot_gamma) hooks.plot_gamma();
}

void WallLevels::send_gamma(const std::string& requested) {
    // A call made while a send is running returns without sending; the flag is cleared only at the
    // end.
    if (gamma_busy_) return;
    gamma_busy_ = true;
    std::string mode = requested;
    // An unknown mode beeps and reports, then continues as the empty mode instead of stopping the
    // send.
    if (!known_gamma_mode(mode)) {
        link_.timing().host().beep(440, 200);
        if (wait_window)
            wait_window->display("", "Error in send_gamma", 20);
        else
            link_.status().show_status("Error in send_gamma", "C");
        mode.clear();
    }
    // Compared with what the modules last got, so that tables installed for the pixel
    // adjustment (and the normal ones after it) always reach them.
    const auto& tables = model_.gamma.gamma_table_long;
    // With nothing recorded yet the tables are sent; after that only "SEND" or a changed table
    // sends them.
    if (mode == "SEND" || !last_sent_ || *last_sent_ != tables) {
        // Each 256-entry colour table goes out in four 64-word blocks, highest first; for example
        // b = 2 sends entries 128..191 at offset 128.
        for (int b = 3; b >= 0; --b) {
            for (int c = 0; c < 3; ++c) {
                const auto& colour = tables[static_cast<std::size_t>(c)];
                const auto first = colour.begin() + kGammaBlock * b;
                std::array<std::int32_t, kGammaBlock> block{};
                std::copy(first, first + kGammaBlock, block.begin());
                link_.send_words(kAllModulesX, kAllModulesY, cmd::kGammaRed + c, kGammaBlock * b, kGammaBlock, block,
                                 "WAIT");
            }
        }
        last_sent_ = tables;
    }
    // The colour bytes go out on every call, whatever the table comparison decided.
    const auto bytes = colour_bytes(model_.values, model_.wall.gain_factor, mode == "PIXEL_ADJUST");
    link_.send_bytes(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kColourLevels, 3, bytes, "WAIT", 0);
    gamma_busy_ = false;
}

void WallLevels::send_picture_position() {
    const std::array<std::int32_t, 2> position{model_.values[value_index::picture_h].value(),
                                               model_.values[value_index::picture_v].value()};
    link_.send_words(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kPicturePosition, 2, position, "WAIT");
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
    if (hooks.redraw_value) {
        hooks.redraw_value(value_index::picture_h);
        hooks.redraw_value(value_index::picture_v);
    }
}

void WallLevels::update_wall_Click() {
    link_.status().show_status("gamma,brightness,positions to wall ", "");
    if (hooks.mark_wall_updated) hooks.mark_wall_updated();
    // Gamma is recomputed before the "SAVE" send so the modules get tables built from the current
    // values.
    raise_picture_position();
    recompute_gamma();
    send_gamma("SAVE");
    raise_level(2);
    raise_gamma(2);
}

// ---- per-module level sets ---------------------------------------------------------------

void WallLevels::show_levels() {
    // at() creates a default module for a slot never used, so an in-grid cursor always yields a
    // module.
    const Cmodule& m = model_.modules.at(model_.cursor_x, model_.cursor_y);
    for (int c = 0; c < 3; ++c) model_.level_values[static_cast<std::size_t>(c)].set_value(m.mul(shown_set, c));
    if (hooks.show_level_boxes) hooks.show_level_boxes();
}

int WallLevels::transfer_level_set(int x, int y, int set, const std::string& mode) {
    Cmodule& m = model_.modules.at(x, y);
    // An absent module returns 1 without any link traffic.
    if (!m.present()) return 1;
    const int reg = level_register(set);
    int result = 0;
    // The read flag is set for this module only and cleared for all modules afterwards, whichever
    // branch ran.
    link_.set_read_flag(x, y, 1);
    if (mode == "R") {
        std::array<std::int32_t, 3> w{};
        result = link_.read_words(x, y, cmd::kParameter, reg, 3, w, kLevelRetries);
        // A failed read leaves the levels in memory as they were.
        if (result == 0) {
            for (int c = 0; c < 3; ++c) {
                double v = w[static_cast<std::size_t>(c)];
                // The factory red level is scaled on the module: a read 780 becomes 780 / 0.762 =
                // 1023.6, rounded to 1024; sending 1024 gives round(780.288) = 780.
                if (set == 1 && c == 0) v /= kRedFactoryFactor;
                m.set_mul(set, c, static_cast<std::int32_t>(round_half_even(v)));
            }
        }
    } else {
        std::array<std::int32_t, 3> w{};
        for (int c = 0; c < 3; ++c) w[static_cast<std::size_t>(c)] = m.mul(set, c);
        if (set == 1) w[0] = static_cast<std::int32_t>(round_half_even(w[0] * kRedFactoryFactor));
        link_.send_words(x, y, cmd::kParameter, reg, 3, w, "WAIT");
    }
    link_.set_read_flag(kAllModulesX, kAllModulesY, 0);
    return result;
}

void WallLevels::send_changed_levels() {
    Cmodule& m = model_.modules.at(model_.cursor_x, model_.cursor_y);
    if (!m.present()) return;
    for (int c = 0; c < 3; ++c) m.set_mul(shown_set, c, model_.level_values[static_cast<std::size_t>(c)].value());
    transfer_level_set(model_.cursor_x, model_.cursor_y, shown_set, "");
}

void WallLevels::set_rgb100_Click() {
    Cmodule& m = model_.modules.at(model_.cursor_x, model_.cursor_y);
    const bool enabled = !hooks.levels_enabled || hooks.levels_enabled();
    if (!m.present() || !enabled) return;
    // kFullLevel 1024 is 100 % in each colour.
    for (int c = 0; c < 3; ++c) m.set_mul(shown_set, c, kFullLevel);
    show_levels();
    transfer_level_set(model_.cursor_x, model_.cursor_y, shown_set, "");
    if (hooks.save_wall_data) hooks.save_wall_data();
    link_.timing().wait_link_ms(20);
}

void WallLevels::Flash_Click() {
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kStoreFlash, 1, "WAIT");
    link_.timing().host().beep(440, 200);
    link_.timing().wait_link_ms(20);
    link_.timing().host().beep(440, 200);
}

std::vector<std::pair<int, int>> WallLevels::wall_to_pc(const std::string& mode) {
    std::vector<std::pair<int, int>> unread;
    if (mode == "L") link_.status().show_status(" All brightness Levels to PC Memory", "C");
    const Cwall& wall = model_.wall;
    // Rows y0..y1() and columns x0..x1() are inclusive bounds.
    for (int y = wall.y0; y <= wall.y1(); ++y) {
        for (int x = wall.x0; x <= wall.x1(); ++x) {
            const Cmodule& m = model_.modules.at(x, y);
            if (!m.present() || m.disable_pc_to_dsp) continue;
            // The bitwise | reads both sets even when the first read fails; a module is listed if
            // either read failed.
            const int failed = transfer_level_set(x, y, 0, "R") | transfer_level_set(x, y, 1, "R");
            if (failed) unread.emplace_back(x, y);
        }
    }
    report_unread(unread, "levels of");
    return unread;
}

}  // namespace tarvo
