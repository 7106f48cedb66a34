#pragma once
// The main loop and the 100 ms timer. Window handlers do short work and raise request
// flags; each loop turn serves them in a fixed order, runs the climate and dimmer steps,
// polls the link and then blocks until the next event, port input or deadline.
#include "core/status_output.h"
#include "core/timing.h"
#include "core/wait_window.h"
#include "link/connect_scan.h"
#include "link/link.h"
#include "wall/wall_model.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvo {

// Request flags (non-zero = pending), raised by handlers and cleared by the loop.
struct LoopRequests {
    std::int16_t position = 0;          // the hover position changed
    std::int16_t picture_position = 0;  // send the picture position
    std::int16_t level = 0;             // 2, or 3 from the temperature protection
    std::int16_t gamma = 0;             // 2 or 3
    std::int16_t level_delta = 0;       // pending level steps of a drag over the wall view
    std::int16_t levels_changed = 0;
    std::int16_t test_display = 0;
};

// The loop steps that belong to other subsystems. Each is filled by the subsystem that
// owns it; a step left empty is skipped.
struct LoopSteps {
    std::function<void()> press_Command_default_global;
    std::function<void()> press_Command_300hz;
    std::function<void()> press_connect;
    std::function<void()> temperature_protection;
    // The time-of-day display of the "ZEV_2X1" installation.
    std::function<void()> installation_display;
    std::function<void()> dimmer_step_rs232;
    std::function<void()> dimmer_step_usb;
    std::function<void()> clock_dimmer_step;
    // Takes the marking off the module marked last and puts it on the hovered one.
    std::function<void()> mark_hovered_module;
    std::function<void()> send_picture_position;
    // The refresh offered by "Refresh Wall-Datas ?".
    std::function<void()> refresh_wall_data;
    // Recompute the gamma tables and plot them.
    std::function<void()> recompute_gamma;
    std::function<void(const std::string& mode)> send_gamma;
    // Adds `level_delta` to the chosen colour's level and redraws the level display.
    std::function<void(int delta)> apply_level_steps;
    // Copies the level boxes into the current module and sends that level set.
    std::function<void()> send_changed_levels;
    std::function<void()> send_test_display;
    // Saves the wall data file.
    std::function<void()> save_wall_data;
};

// What the loop and the timer change on the main window.
class MainLoopView {
public:
    virtual ~MainLoopView() = default;
    virtual bool enable_adjust_ticked() const = 0;
    // Unticks "Enable", which drops every service level.
    virtual void untick_enable_adjust() = 0;
    virtual void show_adjust_countdown(const std::string& text) = 0;  // Label_count_ena_adj2
    virtual void hide_message_window() = 0;
    virtual std::string wall_name_text() const = 0;
};

class MainLoop {
public:
    static constexpr long kAdjustEnableSeconds = 7200;
    static constexpr int kStartupHoldOffTicks = 20;

    MainLoop(Timing& timing, StatusOutput& status, Link& link, WallModel& model, WallConnection& connection,
             WaitWindow& wait_window, MainLoopView& view);

    // One turn: steps 1..16. false once `running` is off (the loop ends).
    bool turn();
    // Runs turns until `running` goes off.
    void run();
    // Timer1, every 100 ms.
    void timer1_tick();

    // A message of n seconds: n < 0 gives one tick; n = 1 waits until it has run out.
    void set_message_countdown(int seconds);
    // Mouse movement over the main window reloads the countdown of "Enable".
    void reload_adjust_countdown() { adjust_countdown = kAdjustEnableSeconds; }

    bool running = true;
    long timer_ticks = 0;
    long adjust_countdown = 0;  // seconds
    int startup_hold_off = kStartupHoldOffTicks;
    int message_countdown = 0;  // ticks
    int level_colour = -1;      // the colour a drag over the wall view changes; -1 none
    LoopRequests requests;
    LoopSteps steps;

private:
    void first_connect();
    void climate_and_light();
    void adjust_enable_countdown();
    void serve_requests();
    void serve_level_request();
    void serve_gamma_request();
    void throttle();

    Timing& timing_;
    StatusOutput& status_;
    Link& link_;
    WallModel& model_;
    WallConnection& connection_;
    WaitWindow& wait_window_;
    MainLoopView& view_;
};

}  // namespace tarvo
