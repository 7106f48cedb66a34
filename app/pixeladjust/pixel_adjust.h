#pragma once
// pixel_adjust: the camera calibration of every LED. The camera sees the wall; each module is
// located by lighting its corners, its LEDs are lit in sparse dot patterns and measured, and
// each LED's correction level is rewritten so that its light approaches its board's nominal
// (or, in a polish run, the local mean of its neighbourhood). Several passes per colour with a
// falling factor; the new levels go to the modules line by line and into the pixel files.
//
// The procedure runs for as long as its dialog is open (pixel_adjust() returns when it ends)
// and polls the flags the dialog sets; run_once() is the same without the idle loop for the
// console. Every wait lets the window's events run.
#include "pixeladjust/adjust_tables.h"
#include "pixeladjust/board_correction.h"
#include "pixeladjust/calibration_report.h"
#include "pixeladjust/module_geometry.h"

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvo {

class Camera;
class Cmodule;
class PixelTransfer;
class WallLevels;
struct WallModel;

// What the dialog sets (and the console's options).
struct AdjustControls {
    int grid_size = 5;                 // N: 5, 10 or 20
    int it_factor = 130;               // first pass factor, percent
    int it_factor_end = 80;            // last pass factor, percent
    int iterations = 3;                // passes per colour
    std::array<bool, 3> colour_on{true, true, true};  // the main window's red_on, green_on, blue_on
    bool sound = true;
    bool display = true;               // Display_pa
    bool amber_filter = false;
    bool board_level = false;          // "Board Level"
    bool with_reference = false;
    bool only_reference = false;
    bool rescale_to_128 = false;       // "=>128"
    bool only_board_adjust = false;    // "Only Boardadjust / No Pixeladjust"
    bool shading = false;              // "Camera Shading Correction"
    int focus_radius = 2;              // pa 0
    int polish_weight = 100;           // pa 1, percent
    int frames = 3;                    // pa 2
    std::array<int, 3> colour_weight{0, 0, 0};  // pa 3..5, percent
    int board_gain = 45;               // volt_gain
    int level_min = 0;                 // pixel_level_min
    int level_max = 255;               // pixel_level_max
    int settle_time = 45;              // ms after the lit LEDs change before a capture
    // Corner searches of one module before the run gives up; 0 repeats until an abort or a
    // new start (the dialog). The console has no one to fix the camera and gives up.
    int corner_attempts = 0;
    std::string report_dir = "DATA";
};

// The run flags the dialog's buttons set.
struct AdjustFlags {
    int start_request = 0;
    std::string adjust_mode;           // "" or "POLISH"
    bool adjust_running = false;
    bool abort_request = false;
    bool exit_request = false;
    bool grid_changed = false;
};

// What the procedure shows; the dialog implements it.
class PixelAdjustView {
public:
    virtual ~PixelAdjustView() = default;
    virtual void load_scroll_bars(const AdjustControls& controls) { (void)controls; }
    virtual void enable_grid_choices(bool on) { (void)on; }
    // The dialog, the deviation and measure windows (the camera window shows itself).
    virtual void show_windows(bool on) { (void)on; }
    virtual void controls_changed(const AdjustControls& controls) { (void)controls; }
    virtual void clear_speed() {}
    virtual void show_rest(const std::string& text) { (void)text; }
    virtual void show_factor(double factor) { (void)factor; }
    virtual void show_min_max(int min, int max) { (void)min, (void)max; }
    // Relative deviations (fractions) of the module so far.
    virtual void show_deviation(double min, double max) { (void)min, (void)max; }
    virtual void release_start() {}
    virtual void draw_deviation(int c, int h, int q, int i, int j, double deviation)
    {
        (void)c, (void)h, (void)q, (void)i, (void)j, (void)deviation;
    }
    virtual void draw_wall_map(const AdjustTables& tables, const std::vector<GridModule>& modules)
    {
        (void)tables, (void)modules;
    }
    virtual void show_report(const std::string& summary, const std::string& path) { (void)summary, (void)path; }
};

struct PixelAdjustHooks {
    // The modules of a pass in next_module's order: the reference module first.
    std::function<std::vector<GridModule>()> modules;
    // A question in the wait window: 1 yes, 2 no, 0 no answer.
    std::function<int(const std::string& text, int seconds)> ask_yes_no;
    // A notice in the wait window, and hiding one at the next tick.
    std::function<void(const std::string& text)> notice;
    std::function<void()> hide_notice;
    // The main window's frozen display mode during the procedure.
    std::function<void(bool frozen)> freeze_main_window;
    std::function<std::tm()> now;
};

// The modules of a pass as next_module walks them: the reference module, then with `group`
// every other module of positions 0 … 11 that reports itself selected, in reading order.
std::vector<GridModule> pass_modules(WallModel& model, GridModule reference, bool group);

// The drive level of colour code `code` (taken modulo 4) on a module: 128, or what the
// module's filter or firmware asks for.
int nominal_drive_level(int code, const Cmodule& module, bool amber_filter);

class PixelAdjust {
public:
    PixelAdjust(Camera& camera, PixelTransfer& transfer, WallLevels& levels);

    // The whole procedure: 0 when it ended normally, 1 when the grabber could not start.
    int pixel_adjust();
    // One run with the controls as they are, then the end: 0 when it finished, 1 on abort
    // or a missing grabber or module.
    int run_once(const std::string& mode = "");

    AdjustControls controls;
    AdjustFlags flags;
    PixelAdjustHooks hooks;
    PixelAdjustView* view = nullptr;

    bool running() const { return busy_; }
    const CalibrationReport& report() const { return report_; }
    const std::string& report_path() const { return report_path_; }
    const AdjustTables& tables() const { return tables_; }
    const std::string& failure() const { return failure_; }

private:
    enum class Outcome { kContinue, kFinished, kRestart, kAborted };

    int entry();
    void idle_loop();
    Outcome run();
    Outcome run_colour(int c);
    Outcome module_pass(int c, const GridModule& m, bool first_pass);
    bool corner_search(int c, const GridModule& m);
    Outcome measure(int c, const std::vector<GridModule>& modules);
    void correct(int c, const std::vector<GridModule>& modules, double factor);
    void send_board(int c, int h, int q, const GridModule& m);
    void board_level_step(const std::vector<GridModule>& modules);
    void end_of_run();
    void abort_run();
    void finish();
    void test_grid();
    void write_report();

    bool abort_wanted();
    int capture(int show, int use_dark, double& not_before, bool pace);
    // When a picture may show what was just sent: `settle_ms` after the last byte has left
    // the PC (it may wait behind pixel rows still on their way).
    double settled(double settle_ms);
    void darken();
    void log(const std::string& text, const std::string& mode = "");
    void beep_tick();
    void step_progress();
    int colour_code(int c, const GridModule& m) const;
    std::vector<GridModule> modules_of_pass();

    Camera& camera_;
    PixelTransfer& transfer_;
    WallLevels& levels_;
    AdjustTables tables_;
    CalibrationReport report_;
    std::string report_path_;
    std::string failure_;
    std::map<std::pair<int, int>, LedGrid> grids_;
    std::vector<GridModule> run_modules_;
    bool busy_ = false;
    int rest_ = 0;
    int last_peak_ = 0;
    bool data_sent_ = false;
    double polish_reference_ = 128.0;
    double run_start_ = 0.0;
    int progress_done_ = 0;
    int progress_total_ = 1;
};

}  // namespace tarvo
