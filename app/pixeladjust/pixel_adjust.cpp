/*
 * Runs the camera pixel adjustment of the wall. pixel_adjust and run_once call entry, which starts
 * the grabber and loads linear gamma tables, then idle_loop, which polls the flags for a live
 * picture, test grid and start requests, and always finish, which restores gamma and stops
 * capture. A run goes colour by colour; each pass finds every module's corners in module_pass,
 * measures all LEDs in N × N dot sub-passes in measure, then corrects and sends each board in
 * correct. The members flags, controls, rest_, grids_, tables_ and report_ carry state between
 * these steps, and rest_ reaching 0 is what ends idle_loop.
 */
#include "pixeladjust/pixel_adjust.h"

#include "link/commands.h"
#include "link/link.h"
#include "pixeladjust/camera.h"
#include "pixeladjust/dot_patterns.h"
#include "pixeladjust/measurement.h"
#include "pixeladjust/pixel_transfer.h"
#include "wall/levels.h"
#include "wall/module_walk.h"
#include "wall/wall_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvo {
namespace {

// Modules at version 68 or above take colour codes with 4 added; colour_code applies it and
// nominal_drive_level removes it with % 4.
constexpr int kNewFirmware = 68;
constexpr int kNewFirmwareBit = 4;
constexpr int kCornerSquare = 2;
constexpr int kCentroidRadius = 20;
// A sub-pass whose mean measured value is 10 or less is repeated up to two more times before it is
// accepted anyway.
constexpr int kSubPassRetries = 2;
constexpr double kDarkSubPass = 10.0;
// The options byte is read up to 101 times, 1 ms apart, until it reads 0; the pass goes on after
// that either way.
constexpr int kOptionPolls = 101;
constexpr int kOptionAttempts = 5;
// Bounds that every board level computed in board_level_step is clamped to.
constexpr int kBoardLevelLow = 500;
constexpr int kBoardLevelHigh = 1500;
constexpr int kQuestionSeconds = 20;
constexpr const char* kProgressText = "Pixel adjust";

std::string two_digits(int v)
{
    char text[16];
    // Zero-padded to two digits: 5 becomes "05"; the 16-byte buffer holds any int.
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

std::tm local_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace

std::vector<GridModule> pass_modules(WallModel& model, GridModule reference, bool group)
{
    // The editor's walk decides the order; the cursor stays on the reference module.
    ModuleWalk walk;
    std::vector<GridModule> out;
    // next_module moves the model's cursor to each module it visits, so the cursor is recorded at
    // every step until the walk reports kFinished.
    for (std::int16_t state = walk.next_module(model, ModuleWalk::kStart, group, reference.x, reference.y);
         state != ModuleWalk::kFinished; state = walk.next_module(model, state, group, reference.x, reference.y)) {
        out.push_back({model.cursor_x, model.cursor_y});
    }
    // Puts the cursor back on the reference module, which the walk left elsewhere.
    model.cursor_x = static_cast<std::int16_t>(reference.x);
    model.cursor_y = static_cast<std::int16_t>(reference.y);
    return out;
}

int nominal_drive_level(int code, const Cmodule& module, bool amber_filter)
{
    // Strips the firmware bit: code 6 and code 2 both give index 2; codes with a remainder of 3
    // always drive at 128.
    const int c = code % 4;
    if (c > 2) {
        return 128;
    }
    std::array<int, 3> levels{128, 128, 128};
    if (module.fv_type == 5 && amber_filter) levels = {20, 70, 165};
    // Later rules override earlier ones: a module of version 70 uses {128, 72, 88} even with
    // fv_type 5 and the amber filter, so code 5 gives 72.
    if (module.version == 47) levels = {128, 98, 60};
    if (module.version == 70) levels = {128, 72, 88};
    return levels[static_cast<std::size_t>(c)];
}

PixelAdjust::PixelAdjust(Camera& camera, PixelTransfer& transfer, WallLevels& levels)
    : camera_(camera), transfer_(transfer), levels_(levels)
{
    // write_report falls back to local_now when a caller clears this hook.
    hooks.now = local_now;
}

// ---- small helpers ----------------------------------------------------------------------

void PixelAdjust::log(const std::string& text, const std::string& mode) { transfer_.link().status().show_status(text, mode); }

void PixelAdjust::beep_tick()
{
    if (controls.sound) camera_.timing().host().beep(880, 10);
}

bool PixelAdjust::abort_wanted()
{
    // A cancel from the host is latched into abort_request, which stays set until finish clears
    // it.
    if (camera_.timing().host().cancel_requested()) flags.abort_request = true;
    return flags.abort_request || camera_.shutting_down || camera_.fatal();
}

int PixelAdjust::capture(int show, int use_dark, double& not_before, bool pace)
{
    const double start = camera_.timing().time_ms();
    const int result = camera_.grab_corrected_picture(show, use_dark, not_before, pace, controls.frames, controls.shading);
    // Capture time adds up in the report, separate from link time.
    report_.times.captures += camera_.timing().time_ms() - start;
    return result;
}

double PixelAdjust::settled(double settle_ms)
{
    // A picture may be taken only settle_ms after whichever is later, now or the link's last send.
    return std::max(camera_.timing().time_ms(), transfer_.link().sent_time) + settle_ms;
}

void PixelAdjust::darken()
{
    const double start = camera_.timing().time_ms();
    darken_wall(transfer_.link());
    report_.times.link += camera_.timing().time_ms() - start;
}

int PixelAdjust::colour_code(int c, const GridModule& m) const
{
    return c + (transfer_.model().modules.at(m.x, m.y).version >= kNewFirmware ? kNewFirmwareBit : 0);
}

std::vector<GridModule> PixelAdjust::modules_of_pass()
{
    WallModel& model = transfer_.model();
    std::vector<GridModule> out;
    if (hooks.modules) out = hooks.modules();
    // Without a list from the hook, the module under the cursor is adjusted alone.
    if (out.empty()) out.push_back({model.cursor_x, model.cursor_y});
    // Modules outside the pixel grid are dropped, so the list can end up empty.
    out.erase(std::remove_if(out.begin(), out.end(), [](const GridModule& m) { return !in_pixel_grid(m.x, m.y); }),
              out.end());
    return out;
}

void PixelAdjust::step_progress()
{
    // Clamped so a count mismatch never shows more than the total.
    progress_done_ = std::min(progress_done_ + 1, progress_total_);
    camera_.timing().host().progress(kProgressText, progress_done_, progress_total_);
}

// ---- the procedure ----------------------------------------------------------------------

int PixelAdjust::pixel_adjust()
{
    // A second call while a run is active returns 1 at once; send_board processes host events, so
    // such a call can arrive mid-run.
    if (busy_) return 1;
    busy_ = true;
    failure_.clear();
    const int result = entry();
    // idle_loop runs only when entry succeeded, but finish runs in every case to undo what entry
    // did.
    if (result == 0) idle_loop();
    finish();
    busy_ = false;
    return result;
}

int PixelAdjust::run_once(const std::string& mode)
{
    // A pending start request makes idle_loop begin the run on its first cycle.
    flags.start_request = 1;
    flags.adjust_mode = mode;
    flags.exit_request = false;
    flags.abort_request = false;
    busy_ = true;
    failure_.clear();
    int result = entry();
    if (result == 0) {
        // Set only after entry, which clears exit_request; with it set, end_of_run leaves rest_ at
        // 0 and idle_loop returns after one run.
        flags.exit_request = true;  // the run ends the procedure
        idle_loop();
        // The run counts as failed when aborted or when any failure text was recorded, even though
        // idle_loop itself returned normally.
        result = report_.aborted || !failure_.empty() ? 1 : 0;
    }
    finish();
    busy_ = false;
    return result;
}

int PixelAdjust::entry()
{
    // Makes idle_loop darken the wall and show the test grid on its first cycle.
    flags.grid_changed = true;
    if (view) view->load_scroll_bars(controls);
    camera_.init_grabber();
    if (camera_.start_capture() != 0) {
        failure_ = "no grabber board or no camera picture";
        log(" No grabber: the camera pixel adjustment cannot run ", "C");
        // rest_ at 0 keeps a later idle_loop from running.
        rest_ = 0;
        return 1;
    }
    flags.adjust_running = false;
    if (view) view->enable_grid_choices(true);
    controls.display = true;
    if (view) {
        view->controls_changed(controls);
        view->show_windows(true);
    }
    if (hooks.freeze_main_window) hooks.freeze_main_window(true);
    Timing& timing = camera_.timing();
    timing.wait_ms(20);
    darken();
    GammaTables& gamma = transfer_.model().gamma;
    for (int c = 0; c < 3; ++c) {
        for (int level = 0; level < 256; ++level) {
            // Linear tables: level L maps to 8 × L and 256 × L, so measured light follows the
            // levels directly; finish recomputes the real gamma.
            gamma.gamma_table[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)] = static_cast<std::int16_t>(8 * level);
            gamma.gamma_table_long[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)] = 256 * level;
        }
    }
    levels_.send_gamma("PIXEL_ADJUST");
    timing.wait_ms(20);
    if (view) view->clear_speed();
    flags.exit_request = false;
    // Non-zero so idle_loop keeps going until an abort or the end of a run sets it to 0.
    rest_ = std::max(controls.iterations, 1);
    return 0;
}

void PixelAdjust::idle_loop()
{
    Timing& timing = camera_.timing();
    for (;;) {
        if (rest_ == 0) return;
        timing.wait_ms(0);
        if (abort_wanted()) {
            abort_run();
            return;
        }
        if (flags.grid_changed) {
            flags.grid_changed = false;
            darken();
            test_grid();
        }
        // Between runs the camera keeps showing a live picture.
        if (!flags.adjust_running) {
            double not_before = settled(100);
            capture(1, 0, not_before, false);
        }
        if (flags.start_request == 0) continue;
        flags.start_request = 0;
        flags.adjust_running = true;
        if (view) view->enable_grid_choices(false);
        // Reset for every start, as iterations may have changed since entry.
        rest_ = std::max(controls.iterations, 1);
        if (view) view->show_rest("Rest: " + two_digits(rest_));
        log(" ||| Start with  Pixelcalculation |||   ");
        tables_.clear_wall_map();
        const Outcome outcome = run();
        // A restart comes from a new start request, which is still pending, so the next cycle
        // begins the run again from the start.
        if (outcome == Outcome::kRestart) {
            flags.adjust_running = false;
            continue;
        }
        if (outcome == Outcome::kAborted) {
            abort_run();
            return;
        }
    }
}

PixelAdjust::Outcome PixelAdjust::run()
{
    Timing& timing = camera_.timing();
    run_start_ = timing.time_ms();
    const int iterations = std::max(controls.iterations, 1);
    run_modules_ = modules_of_pass();
    report_.begin(run_modules_, iterations, controls.grid_size, controls.frames);
    report_path_.clear();
    data_sent_ = false;
    // Corner grids are found again for every run.
    grids_.clear();
    const int colours = static_cast<int>(std::count(controls.colour_on.begin(), controls.colour_on.end(), true));
    // Each measurement counts one step per sub-pass, with iterations + 1 measurements per colour:
    // 3 colours, 2 iterations and grid 4 give 3 × 3 × 16 = 144.
    progress_total_ = std::max(1, colours * (iterations + 1) * controls.grid_size * controls.grid_size);
    progress_done_ = 0;
    timing.host().progress(kProgressText, 0, progress_total_);

    for (int c = 0; c < 3; ++c) {
        if (!controls.colour_on[static_cast<std::size_t>(c)]) continue;
        const Outcome outcome = run_colour(c);
        if (outcome != Outcome::kContinue) {
            report_.times.total = timing.time_ms() - run_start_;
            report_.aborted = outcome == Outcome::kAborted;
            flags.adjust_running = false;
            // Only an aborted run writes a report here; a restart writes none.
            if (report_.aborted) write_report();
            timing.host().progress_end();
            return outcome;
        }
    }
    end_of_run();
    timing.host().progress_end();
    // The abort check follows end_of_run, so a cancel that arrives during the final save still
    // reports the run as aborted.
    return abort_wanted() ? Outcome::kAborted : Outcome::kFinished;
}

PixelAdjust::Outcome PixelAdjust::run_colour(int c)
{
    const int iterations = std::max(controls.iterations, 1);
    report_.add_levels(c, false, transfer_.tables());
    rest_ = iterations;
    std::vector<GridModule> modules;
    while (rest_ > 0) {
        const int pass = iterations - rest_ + 1;
        // The correction factor of this pass, from the start and end factors and the passes
        // remaining.
        const double factor = pass_factor(controls.it_factor, controls.it_factor_end, iterations, rest_);
        if (view) view->show_factor(factor);
        // Read again on every pass, so the hook may change the modules between passes.
        modules = modules_of_pass();
        for (const GridModule& m : modules) {
            // rest_ == iterations only on the first pass, so the stamp comparison and the
            // read-back question happen once per colour.
            const Outcome outcome = module_pass(c, m, rest_ == iterations);
            if (outcome != Outcome::kContinue) return outcome;
        }
        Outcome outcome = measure(c, modules);
        if (outcome != Outcome::kContinue) return outcome;
        report_.add_measurement(c, pass, tables_);
        correct(c, modules, factor);
        // Board levels move only while the run is still active, after correct has filled the board
        // nominals they use.
        if (controls.board_level && flags.adjust_running) board_level_step(modules);
        --rest_;
        if (view) view->show_rest("Rest: " + two_digits(rest_));
        if (abort_wanted()) return Outcome::kAborted;
    }
    // One more measurement after the last pass shows what the run achieved.
    const Outcome outcome = measure(c, modules);
    if (outcome != Outcome::kContinue) return outcome;
    report_.add_measurement(c, iterations + 1, tables_);
    report_.add_levels(c, true, transfer_.tables());
    return Outcome::kContinue;
}

PixelAdjust::Outcome PixelAdjust::module_pass(int c, const GridModule& m, bool first_pass)
{
    WallModel& model = transfer_.model();
    model.cursor_x = static_cast<std::int16_t>(m.x);
    // The cursor marks the module being worked on; the file and stamp calls below act on it.
    model.cursor_y = static_cast<std::int16_t>(m.y);
    beep_tick();
    const double link_start = camera_.timing().time_ms();
    transfer_.pixel_file("L", model.wall_memory, m.x, m.y);
    if (first_pass && !transfer_.pixel_stamp_module("C", m.x, m.y)) {
        const int answer = hooks.ask_yes_no
                               ? hooks.ask_yes_no("Pixeldatas in the module unequal to file. Read again ? ", kQuestionSeconds)
                               : 0;
        // Any answer but 2 reads the data back, including 0 when no question hook is set.
        if (answer != 2) {
            log(" Read Pixeldata from Module ");
            transfer_.read_pixels("R", m.x, m.y);
        }
    } else {
        log(".");
    }
    report_.times.link += camera_.timing().time_ms() - link_start;

    // Repeats the corner search until it is accepted; corner_attempts of 0 means no limit.
    for (int attempt = 1;; ++attempt) {
        const bool accepted = corner_search(c, m);
        camera_.timing().wait_ms(1);
        if (abort_wanted()) return Outcome::kAborted;
        if (accepted) break;
        // A new start request abandons this pass so idle_loop can restart the run.
        if (flags.start_request != 0) return Outcome::kRestart;
        if (controls.corner_attempts > 0 && attempt >= controls.corner_attempts) {
            failure_ = "the camera does not find module " + std::to_string(m.x) + "," + std::to_string(m.y);
            log(" " + failure_ + " ", "C");
            flags.abort_request = true;
            return Outcome::kAborted;
        }
    }
    if (controls.board_level) {
        for (int poll = 0; poll < kOptionPolls; ++poll) {
            std::array<std::int16_t, 1> option{};
            const int error = transfer_.link().read_bytes(m.x, m.y, cmd::kParameter, cmd1::kOptions, 1, option, 0, kOptionAttempts);
            if (error == 0 && option[0] == 0) break;
            camera_.timing().wait_ms(1);
        }
    }
    return Outcome::kContinue;
}

bool PixelAdjust::corner_search(int c, const GridModule& m)
{
    Timing& timing = camera_.timing();
    Link& link = transfer_.link();
    const Cmodule& module = transfer_.model().modules.at(m.x, m.y);
    // Corner spots wait three times the normal settle time before their picture.
    const double settle = 3.0 * static_cast<double>(controls.settle_time);
    double not_before = settled(0);
    // The dark reference is taken once, before any corner lights; the four lit pictures are
    // compared against it.
    capture(1, 1, not_before, false);
    ModuleCorners corners;
    // Shared by all four corners, so the min and max shown are over the whole search.
    std::int32_t min = 255, max = 0;
    for (std::size_t k = 0; k < kCornerLeds.size(); ++k) {
        const auto [x, y] = kCornerLeds[k];
        const int code = colour_code(c, m);
        const int level = nominal_drive_level(code, module, controls.amber_filter);
        const double link_start = timing.time_ms();
        // Blocks stay lit: the square before this one goes dark first.
        link.send_block(m.x, m.y, dark_block());
        link.send_block(m.x, m.y,
                        {static_cast<std::int16_t>(code), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         kCornerSquare, kCornerSquare, 0, 0, 1, 1, static_cast<std::int16_t>(level)});
        report_.times.link += timing.time_ms() - link_start;
        not_before = settled(settle);
        beep_tick();
        capture(1, 0, not_before, true);
        int px = 0, py = 0;
        std::int32_t best = 0;
        const PicturePair pair{camera_.lit_picture.data(), camera_.dark_picture.data()};
        find_brightest_spot(camera_.pixstat(), pair, px, py, best);
        float fx = static_cast<float>(px), fy = static_cast<float>(py);
        spot_centroid(pair, fx, fy, best, kCentroidRadius, min, max);
        corners.spot[k] = {fx, fy};
        // Overwritten for each corner, so the peak kept is that of the last corner, which
        // corners_plausible checks and measure uses as its threshold basis.
        corners.peak = best;
        // Keeps the next corner from starting before this square has been shown for the settle
        // time.
        camera_.wait_until(not_before + settle);
    }
    // The last square stays lit until this dark block.
    link.send_block(m.x, m.y, dark_block());
    last_peak_ = corners.peak;
    const bool plausible = corners_plausible(corners);
    if (plausible && hooks.hide_notice) hooks.hide_notice();
    if (!plausible) {
        // Where the spots were found tells the operator what the camera sees.
        char text[160];
        std::snprintf(text, sizeof text, " Corners not plausible: (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f) peak %d ",
                      static_cast<double>(corners.spot[0].x), static_cast<double>(corners.spot[0].y),
                      static_cast<double>(corners.spot[1].x), static_cast<double>(corners.spot[1].y),
                      static_cast<double>(corners.spot[2].x), static_cast<double>(corners.spot[2].y),
                      static_cast<double>(corners.spot[3].x), static_cast<double>(corners.spot[3].y), corners.peak);
        log(text, "C");
    }
    if (controls.display && view) view->show_min_max(min, max);
    // Built and stored even when the corners are not plausible, replacing the module's earlier
    // grid.
    const LedGrid grid(corners, controls.grid_size);
    if (CameraView* cam = camera_.view()) {
        for (const SpotPosition& s : corners.spot) cam->draw_circle(s.x, s.y, 10, 0, 255, 0);
        for (int y = 0; y < kModuleLedRows; ++y)
            for (int x = 0; x < kModuleLedColumns; ++x) {
                const SpotPosition p = grid.led(x, y);
                cam->draw_dot(p.x, p.y, 0, 255, 0);
            }
        cam->refresh();
    }
    grids_.insert_or_assign({m.x, m.y}, grid);
    return plausible;
}

PixelAdjust::Outcome PixelAdjust::measure(int c, const std::vector<GridModule>& modules)
{
    Timing& timing = camera_.timing();
    const int n = controls.grid_size;
    darken();
    // The dark picture for all sub-passes is taken once, after the wall has settled dark.
    double not_before = settled(static_cast<double>(controls.settle_time));
    beep_tick();
    capture(0, 1, not_before, false);
    const PicturePair pair{camera_.lit_picture.data(), camera_.dark_picture.data()};
    for (int gy = 0; gy < n; ++gy) {
        for (int gx = 0; gx < n; ++gx) {
            // Each sub-pass lights every Nth LED from offset (gx, gy): with grid 4, sub-pass (1,
            // 2) measures x = 1, 5, 9… and y = 2, 6, 10…
            for (int retries = kSubPassRetries;; --retries) {
                std::vector<PatternRequest> requests;
                for (const GridModule& m : modules) {
                    const int code = colour_code(c, m);
                    // Modules are addressed as y × 16 + x.
                    requests.push_back({m.y * 16 + m.x, code, gx, gy, 1, n,
                                        nominal_drive_level(code, transfer_.model().modules.at(m.x, m.y), controls.amber_filter)});
                }
                requests.push_back({kAllModulesAddress, c, gx, gy, 1, n, 0});
                const double link_start = timing.time_ms();
                show_dot_patterns(transfer_.link(), requests);
                report_.times.link += timing.time_ms() - link_start;
                not_before = settled(static_cast<double>(controls.settle_time));
                capture(controls.display ? 1 : 0, 0, not_before, false);
                double sum = 0.0;
                int count = 0;
                // Reset for each sub-pass, so the view shows the range of the latest picture.
                std::int32_t min = 255, max = 0;
                CameraView* outlines = controls.display ? camera_.view() : nullptr;
                for (const GridModule& m : modules) {
                    const auto found = grids_.find({m.x, m.y});
                    // Modules without a corner grid are skipped and keep their old measurements.
                    if (found == grids_.end()) continue;
                    const LedGrid& grid = found->second;
                    for (int y = gy; y < kModuleLedRows; y += n) {
                        for (int x = gx; x < kModuleLedColumns; x += n) {
                            const SpotPosition p = grid.led(x, y);
                            std::int32_t hits = 0;
                            const float v = measure_window(camera_.pixstat(), pair, static_cast<int>(std::nearbyint(p.x)),
                                                           static_cast<int>(std::nearbyint(p.y)), grid.half_width(),
                                                           grid.half_height(), last_peak_, min, max, hits, outlines);
                            MeasuredLed& led = tables_.measured(c, x, y, m.x, m.y);
                            led.brightness = v;
                            // Capped to fit the 16-bit field.
                            led.hits = static_cast<std::int16_t>(std::min<std::int32_t>(hits, 32767));
                            tables_.wall_map(wall_x(m.x, x), wall_y(m.y, y)) = v;
                            sum += static_cast<double>(v);
                            ++count;
                        }
                    }
                }
                if (outlines) outlines->refresh();
                if (controls.display && view) view->show_min_max(min, max);
                if (flags.start_request != 0) return Outcome::kRestart;
                if (abort_wanted()) return Outcome::kAborted;
                camera_.wait_until(not_before);
                // retries counts 2, 1, 0, so a dark sub-pass is measured at most three times; a
                // mean above 10 is accepted at once.
                if (sum / std::max(count, 1) > kDarkSubPass || retries == 0) break;
                log("");
            }
            step_progress();
        }
    }
    darken();
    // The mean of the levels between 5 and 240, shown in the log and used as the reference for
    // every board in polish mode.
    polish_reference_ = wall_level_mean(transfer_.tables(), c, 5, 240, modules);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", polish_reference_);
    log("Average nominal datas of all modules: " + std::string(text));
    // Colour weighting applies only during an active run.
    if (flags.adjust_running) colour_weighting(tables_, c, controls.colour_weight[static_cast<std::size_t>(c)] / 100.0);
    if (view) view->draw_wall_map(tables_, modules);
    return Outcome::kContinue;
}

void PixelAdjust::correct(int c, const std::vector<GridModule>& modules, double factor)
{
    const bool polish = flags.adjust_mode == "POLISH";
    std::vector<GridModule> targets = modules;
    // In polish mode with only_reference, only the first module is corrected.
    if (polish && controls.only_reference && !targets.empty()) targets.resize(1);
    PixelTables& levels = transfer_.tables();
    WallModel& model = transfer_.model();
    const DeviationSink sink = [this](int cc, int h, int q, int i, int j, double d) {
        if (view) view->draw_deviation(cc, h, q, i, j, d);
    };
    for (const GridModule& m : targets) {
        model.cursor_x = static_cast<std::int16_t>(m.x);
        model.cursor_y = static_cast<std::int16_t>(m.y);
        if (polish) build_focus_map(tables_, m.x, m.y, controls.focus_radius);
        DeviationRange range;
        bool corrected = false;
        // A cleared adjust_running stops the boards still to be done.
        for (int q = 0; q < kBoardRows && flags.adjust_running; ++q) {
            for (int h = 0; h < kBoardColumns && flags.adjust_running; ++h) {
                const double mean = board_measured_mean(tables_, c, 0, 255, h, q, m.x, m.y);
                // The board's nominal light uses only LEDs within half to twice the plain mean: a
                // mean of 100 keeps LEDs measuring 50 to 200.
                const double nominal = board_measured_mean(tables_, c, mean / 2, 2 * mean, h, q, m.x, m.y);
                tables_.board_nominal(h, q, m.x, m.y) = static_cast<float>(nominal);
                const double a = board_level_mean(levels, c, 0, 255, h, q, m.x, m.y);
                // The reference level likewise ignores levels outside a third to three times their
                // plain mean.
                double ref = board_level_mean(levels, c, std::nearbyint(a / 3), std::nearbyint(a * 3), h, q, m.x, m.y);
                if (polish) ref = polish_reference_;
                // With only_board_adjust the nominal is still stored for board_level_step, but no
                // LED level changes and nothing is sent.
                if (controls.only_board_adjust) continue;
                BoardCorrection b;
                b.colour = c;
                b.nominal = nominal;
                b.ref = ref;
                b.factor = factor;
                b.h = h, b.q = q, b.mx = m.x, b.my = m.y;
                b.polish = polish;
                b.rescale_to_128 = controls.rescale_to_128;
                b.polish_weight_percent = controls.polish_weight;
                b.level_min = controls.level_min;
                b.level_max = controls.level_max;
                correct_board(levels, tables_, b, range, sink);
                if (view) view->show_deviation(range.min, range.max);
                log("=>");
                send_board(c, h, q, m);
                corrected = true;
                data_sent_ = true;
            }
        }
        // A module is saved and stamped only when at least one of its boards was sent.
        if (corrected) {
            const double start = camera_.timing().time_ms();
            transfer_.pixel_file("S", model.wall_memory, m.x, m.y);
            transfer_.pixel_stamp_module("S", m.x, m.y);
            report_.times.link += camera_.timing().time_ms() - start;
        }
    }
}

void PixelAdjust::send_board(int c, int h, int q, const GridModule& m)
{
    Timing& timing = camera_.timing();
    const double start = timing.time_ms();
    for (int j = 0; j < kBoardLines; ++j) {
        const LedLine line = transfer_.tables().line(c, h, q, j, m.x, m.y);
        // Host events are processed before each row, keeping the dialog responsive during the
        // transfer.
        timing.host().process_events();
        transfer_.send_pixel_row(m.x, m.y, c, h, q, j, line);
    }
    report_.times.link += timing.time_ms() - start;
}

void PixelAdjust::board_level_step(const std::vector<GridModule>& modules)
{
    double xav = 0.01;
    for (std::size_t k = 0; k < modules.size(); ++k) {
        const GridModule& m = modules[k];
        // With with_reference, every module is levelled against the mean of the first module;
        // otherwise each module against its own.
        if (k == 0 || !controls.with_reference) {
            double sum = 0.0;
            for (int q = 0; q < kBoardRows; ++q)
                for (int h = 0; h < kBoardColumns; ++h) sum += static_cast<double>(tables_.board_nominal(h, q, m.x, m.y));
            // Both sums are divided by 8.
            xav = sum / 8.0;
        }
        double wav = 0.0;
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h) wav += tables_.board_level(h, q, m.x, m.y);
        wav /= 8.0;
        char text[64];
        std::snprintf(text, sizeof text, " xav:%.2f wav:%.2f", xav, wav);
        log(text);
        // The floor of 0.01 keeps the division finite when the boards measured no light.
        const double base = std::max(xav, 0.01);
        for (int q = 0; q < kBoardRows; ++q) {
            for (int h = 0; h < kBoardColumns; ++h) {
                std::int16_t& level = tables_.board_level(h, q, m.x, m.y);
                const double dev = (static_cast<double>(tables_.board_nominal(h, q, m.x, m.y)) - xav) / base;
                // Brighter boards are lowered: xav 100, a board nominal of 110 and gain 2 give 10
                // × 2 × 0.1 = 2, so a level of 1000 becomes 998.
                const auto next = static_cast<int>(std::nearbyint(level - 10.0 * controls.board_gain * dev));
                const int clamped = std::clamp(next, kBoardLevelLow, kBoardLevelHigh);
                log(" " + std::to_string(level) + "=>" + std::to_string(clamped));
                level = static_cast<std::int16_t>(clamped);
            }
        }
    }
}

void PixelAdjust::end_of_run()
{
    Timing& timing = camera_.timing();
    flags.adjust_running = false;
    if (view) {
        view->enable_grid_choices(true);
        view->release_start();
    }
    controls.display = true;
    if (view) view->controls_changed(controls);
    // Without an exit request, rest_ is re-armed so idle_loop stays in the live view for another
    // start.
    rest_ = flags.exit_request ? 0 : std::max(controls.iterations, 1);
    WallModel& model = transfer_.model();
    if (!run_modules_.empty()) {
        // The cursor returns to the first module of the run, which the final save uses.
        model.cursor_x = static_cast<std::int16_t>(run_modules_.front().x);
        model.cursor_y = static_cast<std::int16_t>(run_modules_.front().y);
    }
    report_.times.total = timing.time_ms() - run_start_;
    write_report();
    if (data_sent_) {
        timing.host().beep(440, 1000);
        // The save takes a new stamp; the module gets it too, or the next run would find the
        // two differ and read the module back for nothing.
        if (transfer_.pixel_file("S", model.wall_memory, model.cursor_x, model.cursor_y) == 0)
            transfer_.pixel_stamp_module("S", model.cursor_x, model.cursor_y);
        timing.host().beep(440, 200);
        if (hooks.notice) hooks.notice("Adjustment finish.  ");
    }
}

void PixelAdjust::write_report()
{
    std::string error;
    const std::tm when = hooks.now ? hooks.now() : local_now();
    report_path_ = report_.write(controls.report_dir, transfer_.model().wall_memory, when, error);
    // An empty path means the write failed, with the reason in error.
    if (report_path_.empty()) log(" Report not written: " + error, "C");
    if (view) view->show_report(report_.summary(), report_path_);
}

void PixelAdjust::abort_run()
{
    log("||| Abort |||", "C");
    report_.aborted = true;
    if (view) view->release_start();
    // rest_ at 0 ends idle_loop.
    rest_ = 0;
}

void PixelAdjust::finish()
{
    Timing& timing = camera_.timing();
    if (view) view->release_start();
    camera_.stop_capture();
    darken();
    // Undoes the linear gamma loaded by entry.
    levels_.recompute_gamma();
    levels_.send_gamma("");
    log(" Pixel Adjust finished");
    if (view) view->show_windows(false);
    if (hooks.freeze_main_window) hooks.freeze_main_window(false);
    // Cleared so the next run does not start already aborted.
    flags.abort_request = false;
    flags.adjust_running = false;
    timing.wait_ms(100);
    // Gamma is sent a second time, 100 ms after the first.
    levels_.send_gamma("");
    timing.host().progress_end();
}

void PixelAdjust::test_grid()
{
    WallModel& model = transfer_.model();
    std::vector<PatternRequest> requests;
    for (int my = 0; my < kPixelGrid; ++my) {
        for (int mx = 0; mx < kPixelGrid; ++mx) {
            const Cmodule& module = model.modules.at(mx, my);
            // Unselected modules and the module under the cursor are left out of the test grid.
            if (module.selected == 0 || (mx == model.cursor_x && my == model.cursor_y)) continue;
            for (int c = 0; c < 3; ++c) {
                const int code = colour_code(c, {mx, my});
                // Every listed module shows all three colours in the dot pattern at offset (0, 0)
                // with the current grid spacing.
                requests.push_back({my * 16 + mx, code, 0, 0, 1, controls.grid_size,
                                    nominal_drive_level(code, module, controls.amber_filter)});
            }
        }
    }
    requests.push_back({kAllModulesAddress, 0, 0, 0, 1, controls.grid_size, 0});
    show_dot_patterns(transfer_.link(), requests);
}

}  // namespace tarvo
