/*
 * Drives the program. Each turn makes the first connection, runs the temperature protection, the
 * installation display and the chosen dimmer, counts down the adjust enable, serves the request
 * flags, polls the link and then sleeps. Work owned by other subsystems comes in through LoopSteps
 * callbacks, any of which may be empty. timer1_tick advances the tick counter and the countdowns
 * read by the turn and the request handlers, so startup_hold_off and adjust_countdown move only
 * while the timer runs.
 */
#include "core/main_loop.h"

#include "link/commands.h"

#include <algorithm>
#include <cctype>

namespace tarvo {

namespace {

// Only spaces are trimmed, not tabs, before the wall name is compared.
std::string trimmed_upper(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(' ');
    std::string out = text.substr(first, last - first + 1);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void run_step(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

MainLoop::MainLoop(Timing& timing, StatusOutput& status, Link& link, WallModel& model, WallConnection& connection,
                   WaitWindow& wait_window, MainLoopView& view)
    : timing_(timing),
      status_(status),
      link_(link),
      model_(model),
      connection_(connection),
      wait_window_(wait_window),
      view_(view) {}

void MainLoop::run() {
    while (turn()) {
    }
}

bool MainLoop::turn() {
    if (!running) return false;
    first_connect();
    climate_and_light();
    adjust_enable_countdown();
    serve_requests();
    link_.link_poll();
    throttle();
    timing_.host().process_events();
    return running;
}

void MainLoop::first_connect() {
    // Waits until more than 50 timer ticks, about five seconds, have passed, and does nothing once
    // a connection is known.
    if (timer_ticks <= 50 || connection_.wall_connected != 0) return;
    if (model_.first_install) {
        model_.first_install = false;
        status_.show_status("First Installation => make factory default", "C");
        // The factory defaults run only on the first installation, and before connecting.
        run_step(steps.press_Command_default_global);
        run_step(steps.press_Command_300hz);
    }
    run_step(steps.press_connect);
    // Without a connect step (or when it never finishes a scan) the loop must not press
    // it again on every turn.
    if (!steps.press_connect) connection_.wall_connected = 1;
}

void MainLoop::climate_and_light() {
    const int version_code = model_.wall.version_revision_0;
    // The same test as protection_applies, applied to the wall's version revision.
    if (version_code > 7605 && version_code != 20200) run_step(steps.temperature_protection);
    if (trimmed_upper(view_.wall_name_text()) == "ZEV_2X1") run_step(steps.installation_display);
    // dimmer_para[0] picks at most one dimmer step per turn: 1 RS232, 2 USB, 3 clock; other values
    // run none.
    switch (model_.dimmer_para[0].value()) {
        case 1: run_step(steps.dimmer_step_rs232); break;
        case 2: run_step(steps.dimmer_step_usb); break;
        case 3: run_step(steps.clock_dimmer_step); break;
        default: break;
    }
}

void MainLoop::adjust_enable_countdown() {
    // timer1_tick lowers adjust_countdown. When it falls below 2 the label is cleared and "Enable"
    // is unticked, after which this returns early.
    if (!view_.enable_adjust_ticked() || adjust_countdown == 0) return;
    if (adjust_countdown < 2) {
        view_.show_adjust_countdown("");
        view_.untick_enable_adjust();
    } else {
        view_.show_adjust_countdown(std::to_string(adjust_countdown));
    }
}

void MainLoop::serve_requests() {
    if (requests.position) {
        status_.show_status("^", "");
        run_step(steps.mark_hovered_module);
        // position is cleared after its step. picture_position and test_display are cleared before
        // theirs, so a request raised while such a step runs is served on the next turn.
        requests.position = 0;
    }
    if (requests.picture_position) {
        requests.picture_position = 0;
        run_step(steps.send_picture_position);
    }
    serve_level_request();
    serve_gamma_request();
    // A delta is applied only while colour 0..2 is chosen; otherwise it stays pending.
    if (requests.level_delta != 0 && level_colour >= 0 && level_colour < 3) {
        const int delta = requests.level_delta;
        requests.level_delta = 0;
        auto& level = model_.level_values[static_cast<std::size_t>(level_colour)];
        // The sum is widened to 64 bits before set_value.
        level.set_value(static_cast<std::int64_t>(level.value()) + delta);
        if (steps.apply_level_steps) steps.apply_level_steps(delta);
    }
    // Levels are sent only when the cursor's module is present; otherwise the flag stays raised
    // and is tried again on every turn.
    if (requests.levels_changed && model_.modules.at(model_.cursor_x, model_.cursor_y).present()) {
        run_step(steps.send_changed_levels);
        requests.levels_changed = 0;
    }
    if (requests.test_display) {
        requests.test_display = 0;
        run_step(steps.send_test_display);
    }
}

void MainLoop::serve_level_request() {
    if (!requests.level) return;
    // On a connected wall with enable_mul zero, the request becomes a yes/no question instead of a
    // save. Any answer but kNo refreshes, and the request is dropped either way.
    if (model_.wall.enable_mul == 0 && connection_.wall_connected) {
        int answer = wait_window_.wait_yes_no(1, "Refresh Wall-Datas ?", 10);
        if (answer != WaitWindow::kNo) run_step(steps.refresh_wall_data);
        requests.level = 0;
        return;
    }
    // During the start-up hold-off the request stays pending. startup_hold_off counts down from 20
    // ticks, so saving waits about two seconds.
    if (startup_hold_off != 0) return;
    const int value = requests.level;
    requests.level = 0;
    run_step(steps.save_wall_data);
    run_step(steps.recompute_gamma);
    // Only value 2 sends "SAVE". The protection's value 3 saves and recomputes without sending.
    if (value == 2 && steps.send_gamma) steps.send_gamma("SAVE");
}

void MainLoop::serve_gamma_request() {
    if (!requests.gamma) return;
    const int value = requests.gamma;
    requests.gamma = 0;
    run_step(steps.save_wall_data);
    run_step(steps.recompute_gamma);
    if (!steps.send_gamma) return;
    if (value == 2) steps.send_gamma("SAVE");
    // Values other than 2 and 3 only save and recompute.
    if (value == 3) steps.send_gamma("SEND");
}

void MainLoop::throttle() {
    // loop_time is kept in seconds, like last_link_time.
    link_.loop_time = timing_.time_ms() / 1000.0;
    const double quiet = link_.loop_time - link_.last_link_time;
    // After 0.9 s without link traffic the loop idles briefly, and after 10 s it idles longer, so
    // an idle program does not spin.
    if (quiet > 0.9) {
        // Sleeps end early on a UI event, so the window answers at once.
        timing_.host().idle(1.0);
        if (quiet > 10.0) timing_.host().idle(100.0);
        return;
    }
    // The link is in use: wait at most a polling step, for port input or a UI event.
    link_.wait_turn(1.0);
}

void MainLoop::timer1_tick() {
    ++timer_ticks;
    // Ten ticks make a second: adjust_countdown, in seconds, drops on each tick whose count ends
    // in 9.
    if (timer_ticks % 10 == 9 && adjust_countdown > 0) --adjust_countdown;
    wait_window_.timer_tick(wait_window_.seconds_since_midnight());
    if (startup_hold_off > 0) --startup_hold_off;
    if (message_countdown > 0) {
        --message_countdown;
        // With ten ticks left, one second before the window closes, the store-flash control
        // command goes to all modules with "WAIT", and the PC beeps.
        if (message_countdown == 10) {
            link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kStoreFlash, 1, "WAIT");
            timing_.host().beep(500, 50);
        }
        if (message_countdown == 0) view_.hide_message_window();
    }
    timing_.host().process_events();
}

void MainLoop::set_message_countdown(int seconds) {
    if (seconds < 0) {
        message_countdown = 1;
    } else if (seconds == 1) {
        // One second becomes 11 ticks so the countdown passes 10 and triggers the store command.
        // The call then blocks, serving the link a second at a time, until the countdown ends or
        // the loop stops; this depends on timer1_tick running while wait_link_ms waits.
        message_countdown = 11;
        while (message_countdown > 0 && running) timing_.wait_link_ms(1000);
    } else {
        message_countdown = seconds * 10;
    }
}

}  // namespace tarvo
