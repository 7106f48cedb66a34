/*
 * Collects, per colour, the light_spread of every module and of all modules together at each
 * measurement, the first and the latest light of each module, and level histograms before and
 * after. begin must come first, since it clears everything, times and aborted included. pass_lines
 * and summary read the collected spreads. write turns them into an HTML page with PNG maps and an
 * SVG histogram, plus a JSON file with the same figures. Colours appear in the order
 * add_measurement first saw them.
 */
#include "pixeladjust/calibration_report.h"

#include "core/atomic_file.h"
#include "pixeladjust/png_writer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tarvo {
namespace {

// Each LED becomes a 4 × 4 block, so a module map is 320 × 240 pixels.
constexpr int kMapScale = 4;
// Module coordinate used in spread keys for the figure over all modules.
constexpr int kAllModules = -1;

std::string two_decimals(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string module_name(const GridModule& m)
{
    char text[16];
    // Zero-padded to two digits, e.g. module (3, 11) becomes X03Y11; the name labels table rows
    // and prefixes the PNG files.
    std::snprintf(text, sizeof text, "X%02dY%02d", m.x, m.y);
    return text;
}

std::vector<double> module_light(const AdjustTables& t, int c, const GridModule& m)
{
    // Row-major, index y · 80 + x, the same order as the JSON light arrays.
    std::vector<double> v(kModuleLeds);
    for (int y = 0; y < kModuleLedRows; ++y)
        for (int x = 0; x < kModuleLedColumns; ++x)
            v[static_cast<std::size_t>(y * kModuleLedColumns + x)] = t.measured(c, x, y, m.x, m.y).brightness;
    return v;
}

// A module's light relative to its mean, darker red and brighter green (as the measure window
// draws it), blue where nothing was measured; each LED a kMapScale square.
std::vector<std::uint8_t> light_map(const std::vector<double>& light)
{
    const LightSpread s = light_spread(light);
    const int w = kModuleLedColumns * kMapScale, h = kModuleLedRows * kMapScale;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each pixel finds its LED by dividing its coordinates by the scale; with a zero mean
            // every pixel reads 0 and stays blue.
            const double v = s.mean > 0 ? light[static_cast<std::size_t>((y / kMapScale) * kModuleLedColumns + x / kMapScale)] / s.mean : 0;
            std::uint8_t r = 0, g = 0, b = 255;
            // Below 0.1 of the mean, unmeasured LEDs included, the pixel is blue; otherwise each 1
            // % off the mean shifts red and green by 5, e.g. a ratio of 1.1 gives d 50, red 78 and
            // green 178, and 25.4 % or more saturates.
            if (v >= 0.1) {
                const int d = std::clamp(static_cast<int>(std::nearbyint((v - 1.0) * 500.0)), -127, 127);
                r = static_cast<std::uint8_t>(128 - d);
                g = static_cast<std::uint8_t>(128 + d);
                b = 128;
            }
            const auto at = static_cast<std::size_t>(y * w + x) * 3;
            rgb[at] = r, rgb[at + 1] = g, rgb[at + 2] = b;
        }
    }
    return rgb;
}

nlohmann::json spread_json(const LightSpread& s)
{
    return {{"leds", s.leds}, {"mean", s.mean}, {"sigma_pct", s.sigma_pct}, {"min_ratio", s.min_ratio},
            {"max_ratio", s.max_ratio}, {"outside_2pct", s.outside_2pct}};
}

std::string histogram_svg(const std::array<int, 256>& before, const std::array<int, 256>& after)
{
    // Both histograms share one height scale, the largest count in either, so their bars compare
    // directly.
    const int top = std::max(*std::max_element(before.begin(), before.end()), *std::max_element(after.begin(), after.end()));
    std::ostringstream svg;
    svg << "<svg width=\"520\" height=\"140\" xmlns=\"http://www.w3.org/2000/svg\">"
        << "<rect width=\"520\" height=\"140\" fill=\"#fff\" stroke=\"#999\"/>";
    // Level k puts its grey bar at x = 4 + 2k and its red bar one pixel to the right; bars grow up
    // from y = 130 and the tallest reaches 120 pixels.
    for (int k = 0; k < 256; ++k) {
        const auto bar = [&](int count, int dx, const char* colour) {
            // Empty bins draw nothing.
            if (count == 0 || top == 0) return;
            const double hgt = 120.0 * count / top;
            svg << "<rect x=\"" << 4 + 2 * k + dx << "\" y=\"" << two_decimals(130 - hgt) << "\" width=\"1\" height=\""
                << two_decimals(hgt) << "\" fill=\"" << colour << "\"/>";
        };
        bar(before[static_cast<std::size_t>(k)], 0, "#999");
        bar(after[static_cast<std::size_t>(k)], 1, "#c33");
    }
    svg << "<text x=\"8\" y=\"14\" font-size=\"11\">levels 0 … 255: grey before, red after</text></svg>";
    return svg.str();
}

}  // namespace

LightSpread light_spread(const std::vector<double>& values)
{
    LightSpread s;
    double sum = 0.0;
    for (const double v : values) {
        // Non-positive values are skipped in both loops, so leds, the mean and every ratio cover
        // measured LEDs only.
        if (v > 0.0) {
            sum += v;
            ++s.leds;
        }
    }
    // With nothing measured every figure stays 0.
    if (s.leds == 0) {
        return s;
    }
    s.mean = sum / s.leds;
    double sq = 0.0;
    // lo starts huge so the first ratio replaces it.
    double lo = 1e300, hi = 0.0;
    int outside = 0;
    for (const double v : values) {
        if (v <= 0.0) continue;
        const double r = v / s.mean;
        sq += (r - 1.0) * (r - 1.0);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        // E.g. 90, 100 and 110 give mean 100, σ/μ 8.16 % (dividing by leds, not leds − 1) and
        // 66.67 % outside ±2 %.
        outside += std::abs(r - 1.0) > 0.02 ? 1 : 0;
    }
    s.sigma_pct = 100.0 * std::sqrt(sq / s.leds);
    s.min_ratio = lo;
    s.max_ratio = hi;
    s.outside_2pct = 100.0 * outside / s.leds;
    return s;
}

// Replaces the whole report with a fresh one before storing the run's settings, so everything
// added earlier is dropped.
void CalibrationReport::begin(const std::vector<GridModule>& modules, int iterations, int grid_size, int frames)
{
    *this = CalibrationReport{};
    modules_ = modules;
    iterations_ = iterations;
    grid_size_ = grid_size;
    frames_ = frames;
}

void CalibrationReport::add_measurement(int c, int pass, const AdjustTables& t)
{
    // Colours keep the order in which they were first measured; pass_lines, summary and write all
    // walk this list.
    if (std::find(colour_order_.begin(), colour_order_.end(), c) == colour_order_.end()) {
        colour_order_.push_back(c);
    }
    std::vector<double> all;
    for (const GridModule& m : modules_) {
        std::vector<double> light = module_light(t, c, m);
        // A repeated colour and pass overwrites the earlier spread.
        spreads_[{c, pass, m.x, m.y}] = light_spread(light);
        // The all-modules spread is taken over the concatenated LEDs, not averaged from the module
        // spreads.
        all.insert(all.end(), light.begin(), light.end());
        // try_emplace keeps the first measurement of each module and colour, while last_map_ is
        // replaced on every call.
        first_map_.try_emplace({c, m.x, m.y}, light);
        last_map_[{c, m.x, m.y}] = std::move(light);
    }
    spreads_[{c, pass, kAllModules, kAllModules}] = light_spread(all);
}

void CalibrationReport::add_levels(int c, bool after, const PixelTables& p)
{
    // Each level is the bin index itself, with one count per LED of every board of every module.
    std::array<int, 256> counts{};
    for (const GridModule& m : modules_)
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int j = 0; j < kBoardLines; ++j)
                    for (int i = 0; i < kBoardLeds; ++i) ++counts[p.pixel_level(c, i, j, h, q, m.x, m.y)];
    // A second call for the same colour and side replaces the histogram.
    histograms_[{c, after}] = counts;
}

const LightSpread* CalibrationReport::spread(int c, int pass, const GridModule* module) const
{
    // A null module looks up the entry over all modules.
    const Key key{c, pass, module ? module->x : kAllModules, module ? module->y : kAllModules};
    const auto found = spreads_.find(key);
    return found == spreads_.end() ? nullptr : &found->second;
}

std::vector<CalibrationReport::PassLine> CalibrationReport::pass_lines() const
{
    std::vector<PassLine> lines;
    for (const int c : colour_order_) {
        for (int pass = 1; pass <= iterations_; ++pass) {
            for (const GridModule& m : modules_) {
                const LightSpread* before = spread(c, pass, &m);
                // Passes never measured for this module are skipped; when the next measurement is
                // missing, after is −1.
                if (before == nullptr) continue;
                const LightSpread* after = spread(c, pass + 1, &m);
                lines.push_back({pass, m, c, before->sigma_pct, after ? after->sigma_pct : -1.0});
            }
        }
    }
    return lines;
}

std::string CalibrationReport::summary() const
{
    std::ostringstream out;
    for (const int c : colour_order_) {
        const LightSpread* first = spread(c, 1, nullptr);
        const LightSpread* last = nullptr;
        // Searches down from the check after the last pass to pass 2, so the latest after-pass
        // measurement is used; with only the first one, last stays null and prints "-".
        for (int pass = iterations_ + 1; pass >= 2 && last == nullptr; --pass) last = spread(c, pass, nullptr);
        out << kColourNames[c] << ": " << (first ? two_decimals(first->sigma_pct) : "-") << " % -> "
            << (last ? two_decimals(last->sigma_pct) : "-") << " %";
        if (last) out << ", outside ±2 %: " << two_decimals(last->outside_2pct) << " %";
        out << '\n';
    }
    // Times are kept in milliseconds and shown in seconds.
    out << "time " << two_decimals(times.total / 1000.0) << " s (captures " << two_decimals(times.captures / 1000.0)
        << " s, link " << two_decimals(times.link / 1000.0) << " s, computation "
        << two_decimals(times.computation() / 1000.0) << " s)";
    if (aborted) out << "\naborted";
    return out.str();
}

std::string CalibrationReport::write(const std::string& dir, int wall, const std::tm& when, std::string& error) const
{
    char stem_text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the shifts; this stem names the HTML, the
    // JSON and every PNG.
    std::snprintf(stem_text, sizeof stem_text, "F%dREPORT_%04d%02d%02d_%02d%02d%02d", wall, when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    const std::string stem = stem_text;
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing.
    std::filesystem::create_directories(dir, ec);

    nlohmann::json doc{{"wall", wall}, {"iterations", iterations_}, {"grid_size", grid_size_}, {"frames", frames_},
                       {"aborted", aborted},
                       {"times_ms", {{"total", times.total}, {"captures", times.captures}, {"link", times.link},
                                     {"computation", times.computation()}}}};
    std::ostringstream html;
    html << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Calibration " << stem << "</title>"
         << "<style>body{font-family:sans-serif}td,th{padding:2px 8px;text-align:right}"
         << "table{border-collapse:collapse}tr:nth-child(even){background:#eee}</style></head><body>"
         << "<h1>Calibration of wall " << wall << "</h1><p>" << modules_.size() << " module(s), " << iterations_
         << " pass(es) per colour, grid " << grid_size_ << " × " << grid_size_ << ", " << frames_
         << " frame(s) per capture" << (aborted ? ", <b>aborted</b>" : "") << ".</p>"
         << "<p>Time " << two_decimals(times.total / 1000.0) << " s: captures " << two_decimals(times.captures / 1000.0)
         << " s, link " << two_decimals(times.link / 1000.0) << " s, computation and waits "
         << two_decimals(times.computation() / 1000.0) << " s.</p>";

    nlohmann::json colours = nlohmann::json::array();
    for (const int c : colour_order_) {
        html << "<h2>" << kColourNames[c] << "</h2><table><tr><th>module</th><th>measurement</th><th>LEDs</th>"
             << "<th>σ/μ %</th><th>min/mean</th><th>max/mean</th><th>outside ±2 %</th></tr>";
        nlohmann::json colour{{"colour", kColourNames[c]}, {"modules", nlohmann::json::array()}};
        const auto row = [&](const std::string& name, int pass, const LightSpread& s) {
            // Measurement 1 is taken before any pass, and measurement n is shown as after pass n −
            // 1, matching the JSON after_pass field.
            html << "<tr><td>" << name << "</td><td>"
                 << (pass == 1 ? std::string("before") : "after pass " + std::to_string(pass - 1)) << "</td><td>"
                 << s.leds << "</td><td>" << two_decimals(s.sigma_pct) << "</td><td>" << two_decimals(s.min_ratio)
                 << "</td><td>" << two_decimals(s.max_ratio) << "</td><td>" << two_decimals(s.outside_2pct) << "</td></tr>";
        };
        for (const GridModule& m : modules_) {
            nlohmann::json passes = nlohmann::json::array();
            // Measurements run from 1 to iterations + 1, the last being the check after the final
            // pass; missing ones are skipped.
            for (int pass = 1; pass <= iterations_ + 1; ++pass) {
                if (const LightSpread* s = spread(c, pass, &m)) {
                    row(module_name(m), pass, *s);
                    nlohmann::json entry = spread_json(*s);
                    entry["after_pass"] = pass - 1;
                    passes.push_back(entry);
                }
            }
            nlohmann::json module{{"x", m.x}, {"y", m.y}, {"measurements", passes}};
            // Each LED's light (row by row) at the first and the last measurement.
            const auto first = first_map_.find({c, m.x, m.y});
            const auto last = last_map_.find({c, m.x, m.y});
            if (first != first_map_.end()) module["light_first"] = first->second;
            if (last != last_map_.end()) module["light_last"] = last->second;
            colour["modules"].push_back(module);
        }
        nlohmann::json all = nlohmann::json::array();
        for (int pass = 1; pass <= iterations_ + 1; ++pass) {
            if (const LightSpread* s = spread(c, pass, nullptr)) {
                row("all", pass, *s);
                nlohmann::json entry = spread_json(*s);
                entry["after_pass"] = pass - 1;
                all.push_back(entry);
            }
        }
        colour["all_modules"] = all;
        html << "</table>";
        for (const GridModule& m : modules_) {
            const auto first = first_map_.find({c, m.x, m.y});
            const auto last = last_map_.find({c, m.x, m.y});
            // Modules never measured get no maps; the last map exists whenever the first does,
            // since add_measurement fills both in the same loop.
            if (first == first_map_.end()) continue;
            html << "<p>" << module_name(m) << " measured light, before and after (red darker, green brighter than the mean):<br>";
            for (const auto& [tag, light] : {std::pair{"before", &first->second}, std::pair{"after", &last->second}}) {
                const std::string name = stem + "_" + module_name(m) + "_" + kColourNames[c] + "_" + tag + ".png";
                // A failing PNG ends the report with an empty path and the error from write_png,
                // before the JSON or HTML is written.
                if (write_png(dir + "/" + name, kModuleLedColumns * kMapScale, kModuleLedRows * kMapScale, light_map(*light), error) != 0) {
                    return "";
                }
                html << "<img src=\"" << name << "\" alt=\"" << tag << "\"> ";
            }
            html << "</p>";
        }
        const auto before = histograms_.find({c, false});
        const auto after = histograms_.find({c, true});
        // The histogram is drawn and stored only when both the before and the after levels were
        // added.
        if (before != histograms_.end() && after != histograms_.end()) {
            html << "<p>Levels:<br>" << histogram_svg(before->second, after->second) << "</p>";
            colour["levels_before"] = before->second;
            colour["levels_after"] = after->second;
        }
        colours.push_back(colour);
    }
    doc["colours"] = colours;
    html << "</body></html>\n";

    const std::string html_path = dir + "/" + stem + ".html";
    const std::string text = html.str();
    // dump(1) indents one space per nesting level.
    const std::string json_text = doc.dump(1) + "\n";
    // The JSON is written first and the HTML only if that succeeded; either failure returns an
    // empty path.
    if (write_file_atomic(dir + "/" + stem + ".json", reinterpret_cast<const std::uint8_t*>(json_text.data()),
                          json_text.size(), error) != 0 ||
        write_file_atomic(html_path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), error) != 0) {
        return "";
    }
    return html_path;
}

}  // namespace tarvo
