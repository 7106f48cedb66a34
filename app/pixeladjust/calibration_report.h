#pragma once
// The calibration report: per module and colour how evenly the LEDs measured before the first
// pass and after each pass, maps of each module's measured light before and after, the levels
// the run gave (histograms), and how long the run took and where the time went. Written as
// DATA/F<wall>REPORT_<date>_<time>.html with its PNG maps, and a .json with the figures.
#include "pixeladjust/adjust_tables.h"
#include "pixeladjust/pixel_tables.h"

#include <array>
#include <ctime>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tarvo {

// How evenly a set of LEDs shines: σ/μ and the share outside ±2 % in percent, the smallest
// and largest over the mean. Values of 0 or less (nothing measured) are left out.
struct LightSpread {
    int leds = 0;
    double mean = 0.0;
    double sigma_pct = 0.0;
    double min_ratio = 0.0;
    double max_ratio = 0.0;
    double outside_2pct = 0.0;
};
LightSpread light_spread(const std::vector<double>& values);

// Where a run's time went, in milliseconds.
struct RunTimes {
    double total = 0.0;
    double captures = 0.0;
    double link = 0.0;
    double computation() const { return std::max(0.0, total - captures - link); }
};

class CalibrationReport {
public:
    static constexpr const char* kColourNames[3] = {"red", "green", "blue"};

    void begin(const std::vector<GridModule>& modules, int iterations, int grid_size, int frames);
    // The measurement of colour c taken before pass `pass` (1 … iterations; iterations + 1 is
    // the check after the last pass), for every module of the run.
    void add_measurement(int c, int pass, const AdjustTables& t);
    // The levels of colour c before the run (`after` false) or after it.
    void add_levels(int c, bool after, const PixelTables& p);

    struct PassLine {
        int pass;
        GridModule module;
        int colour;
        double before;  // σ/μ in percent
        double after;   // σ/μ in percent; negative when not measured
    };
    // One line per pass, module and colour, in the order they ran.
    std::vector<PassLine> pass_lines() const;
    // The spread of one module (or, with no module, of all of them) at one measurement.
    const LightSpread* spread(int c, int pass, const GridModule* module) const;
    // A few lines for the dialog: per colour the spread over all modules before and after.
    std::string summary() const;

    // Writes the report into `dir`; the HTML file's path, or "" with `error` set.
    std::string write(const std::string& dir, int wall, const std::tm& when, std::string& error) const;

    RunTimes times;
    bool aborted = false;

private:
    using Key = std::tuple<int, int, int, int>;  // colour, pass, module x (−1: all), module y
    std::vector<GridModule> modules_;
    int iterations_ = 0, grid_size_ = 0, frames_ = 0;
    std::map<Key, LightSpread> spreads_;
    std::vector<int> colour_order_;
    // The first and the latest measured light of each module and colour, for the maps.
    std::map<std::tuple<int, int, int>, std::vector<double>> first_map_, last_map_;
    std::map<std::pair<int, bool>, std::array<int, 256>> histograms_;
};

}  // namespace tarvo
