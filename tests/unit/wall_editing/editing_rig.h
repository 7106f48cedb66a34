#pragma once
// The wall editor on a simulated line: the simulated wall's modules behind a scripted
// port, the connect scan, the level procedures, the main loop and a fake pointer.
#include "../link_scan/simulated_line.h"
#include "core/main_loop.h"
#include "link_rig.h"
#include "platform/fakes/fake_pointer.h"
#include "wall/level_steps.h"
#include "wall/wall_editing.h"

#include <nlohmann/json.hpp>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tarvo::testing {

class QuietLoopView : public MainLoopView {
public:
    bool enable_adjust_ticked() const override { return false; }
    void untick_enable_adjust() override {}
    void show_adjust_countdown(const std::string&) override {}
    void hide_message_window() override {}
    std::string wall_name_text() const override { return {}; }
};

class SilentWaitView : public WaitWindowView {
public:
    void show(const std::string&, const std::string&, bool, bool) override {}
    void set_caption(const std::string&) override {}
    void hide() override {}
};

// Counts what the editor asks the window to do.
struct RecordingView : WallEditingView {
    void redraw_value(int entry) override { redrawn.push_back(entry); }
    void repaint_wall() override { ++repaints; }
    void show_level_boxes() override { ++level_shows; }
    void clear_level_boxes() override { ++level_clears; }
    void untick_group() override { ++group_unticks; }
    void show_logo(bool zev) override { zev_logo = zev; }
    bool select_colour_option(int) override { return colour_options_enabled; }
    void select_freeze() override { ++freezes; }
    void blank_adjust_countdown() override { ++countdown_blanks; }
    void show_hide() override { ++show_hides; }
    void end_value_drags() override { ++drag_ends; }
    std::vector<int> redrawn;
    int repaints = 0, level_shows = 0, level_clears = 0, group_unticks = 0, freezes = 0, countdown_blanks = 0;
    int show_hides = 0, drag_ends = 0;
    bool zev_logo = false;
    bool colour_options_enabled = true;
};

// One module write as it went over the line.
struct WireWrite {
    int x, y, command, reg;
    bool high;
    std::vector<int> data;
    bool operator==(const WireWrite&) const = default;
    friend void PrintTo(const WireWrite& w, std::ostream* os) {
        *os << w.x << "," << w.y << " command " << w.command << " register " << w.reg << (w.high ? " high" : "") << ":";
        for (int d : w.data) *os << " " << d;
    }
};

inline constexpr int kCell = 20;  // pixels a cell of the wall view

struct EditingRig : LinkRig {
    explicit EditingRig(const sim::WallConfig& config, int columns, int rows) : line(config) {
        timing.set_link(&link);
        // Busy waits see the time pass, as they would on a real clock.
        host.on_events = [this] { clock.advance(0.05); };
        port = &attach_port();
        line.attach(*port);
        resize_wall(columns, rows);
        connect_level_steps(levels, loop, connection, [this] { ++saves; });
        loop.startup_hold_off = 0;
        editor.set_view(&view);
        editor.layout = &layout;
        editor.save_wall_data = [this] { ++saves; };
        editor.install_loop_steps();
    }
    EditingRig(int columns, int rows) : EditingRig(wall_config(columns, rows), columns, rows) {}

    void resize_wall(int columns, int rows) {
        model.values[value_index::columns].set_value(columns);
        model.values[value_index::rows].set_value(rows);
        model.values[value_index::origin_x].set_value(0);
        model.values[value_index::origin_y].set_value(0);
        model.apply_wall_geometry();
        // Smaller than the size entries allow, for walls of a few modules.
        model.wall.Xn = static_cast<std::int16_t>(columns);
        model.wall.Yn = static_cast<std::int16_t>(rows);
        layout = WallViewLayout{};
        layout.paint(model, columns * kCell, rows * kCell, kLabelNone);
    }
    // The centre of cell (x, y) in the view's pixels; `lower` the lower half's.
    static int cx(int x) { return x * kCell + kCell / 2; }
    static int cy(int y) { return y * kCell + kCell / 2; }

    std::vector<WireWrite> writes_since(std::size_t from) const {
        std::vector<WireWrite> out;
        const auto& all = port->writes();
        for (std::size_t i = from; i < all.size(); ++i) {
            const Bytes& b = all[i].bytes;
            if (b.size() < 7 || b[0] != 0x12) continue;
            WireWrite w{b[1], b[2], b[3] & 31, ((b[3] & 0x60) << 3) | b[4], (b[3] & 128) != 0, {}};
            for (std::size_t k = 0; k < b[5]; ++k) w.data.push_back(b[6 + k]);
            out.push_back(w);
        }
        return out;
    }
    std::size_t mark() const { return port->writes().size(); }

    // The line address each module of the simulated wall answers at, by its grid position.
    std::map<std::pair<int, int>, std::pair<int, int>> sim_addresses() {
        std::map<std::pair<int, int>, std::pair<int, int>> out;
        const nlohmann::json answer = line.wall.control(nlohmann::json{{"cmd", "modules"}});
        for (const auto& m : answer["modules"])
            out[{m["grid_x"].get<int>(), m["grid_y"].get<int>()}] = {m["x"].get<int>(), m["y"].get<int>()};
        return out;
    }

    SimulatedLine line;
    ScriptedPort* port = nullptr;
    WallModel model;
    ConnectObserver observer;
    WallConnection connection{link, model, observer};
    WallLevels levels{link, model};
    SilentWaitView wait_view;
    WaitWindow wait_window{timing, wait_view};
    QuietLoopView loop_view;
    MainLoop loop{timing, status, link, model, connection, wait_window, loop_view};
    FakePointer pointer;
    RecordingView view;
    WallViewLayout layout;
    WallEditor editor{{link, model, loop, connection, levels, wait_window, pointer}};
    int saves = 0;
};

}  // namespace tarvo::testing
