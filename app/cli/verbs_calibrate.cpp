// calibrate X Y: the camera calibration of every LED of one module (and a group), without the
// dialog; its settings are options. One line per pass, module and colour with the measured
// spread before and after, then the report's path.
#include "cli/cli.h"
#include "cli/printable.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "link/commands.h"
#include "pixeladjust/camera.h"
#include "pixeladjust/pixel_adjust.h"
#include "pixeladjust/pixel_transfer.h"
#include "pixeladjust/shading.h"
#include "wall/levels.h"
#include "wall/wall_model.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tarvo::cli {
namespace {

// kPixelColumn and kPixelRow bound the positional X and Y to 0..kPixelGrid-1, which the help texts
// give as 0..11; parse_group checks both numbers of every --group pair against kPixelColumn.
constexpr Range kPixelColumn{0, kPixelGrid - 1};
constexpr Range kPixelRow{0, kPixelGrid - 1};
// add_number_option checks each option against its Range: 1..99 passes, 1..100 frames per capture
// and 0..100 for the weighting percent.
constexpr Range kPasses{1, 99};
constexpr Range kFrames{1, 100};
constexpr Range kPercent{0, 100};
// The number of attempts passed to read_bytes when each module is asked for its version before any
// camera work starts.
constexpr int kVersionAttempts = 3;
// Without an operator to move the camera, a module is searched this often before giving up.
constexpr int kCornerAttempts = 3;

// Filled by the parser through the bindings in declare and read by run. The defaults are those the
// help texts name. An empty report leaves PixelAdjust's own report folder in place.
struct CalibrateArgs {
    int x = 0, y = 0;
    std::vector<std::string> group;
    int passes = 3;
    int grid = 5;
    std::string colours = "rgb";
    bool polish = false;
    int frames = 3;
    bool shading = false;
    bool only_boards = false;
    int weight = 0;
    std::string report;
};

void declare(CLI::App& verb, CalibrateArgs& a)
{
    add_number(verb, "X", a.x, kPixelColumn, "reference module column (0..11)");
    add_number(verb, "Y", a.y, kPixelRow, "reference module row (0..11)");
    // delimiter(' ') also splits one argument at spaces, so a text may hold several pairs;
    // parse_group then splits each text at its commas.
    verb.add_option("--group", a.group, "further modules X,Y (also comma-separated lists X,Y,X,Y...)")
        ->delimiter(' ')->type_name("X,Y...");
    add_number_option(verb, "--passes", a.passes, kPasses, "passes per colour (default 3)");
    verb.add_option("--grid", a.grid, "dot spacing: 5, 10 or 20 (default 5)")->check(CLI::IsMember({5, 10, 20}));
    verb.add_option("--colours", a.colours, "colours to calibrate, any of r, g, b (default rgb)")
        ->check([](const std::string& s) {
            if (s.empty()) return std::string("no colour given");
            for (const char ch : s)
                if (ch != 'r' && ch != 'g' && ch != 'b') return std::string("colours are r, g and b");
            return std::string();
        });
    verb.add_flag("--polish", a.polish, "a polish run: each LED toward the local mean of its neighbourhood");
    add_number_option(verb, "--frames", a.frames, kFrames, "frames combined per capture (default 3)");
    verb.add_flag("--shading", a.shading, "apply the camera shading correction of CAM_SHAD.BIN");
    verb.add_flag("--only-boards", a.only_boards, "\"Only Boardadjust / No Pixeladjust\": measure, change no LED level");
    add_number_option(verb, "--weight", a.weight, kPercent, "colour weighting by spot size, percent (default 0)");
    verb.add_option("--report", a.report, "folder of the report (default DATA in the app directory)");
}

// "X,Y,X,Y..." pairs; false when a number is missing or outside 0..11.
bool parse_group(const std::vector<std::string>& texts, std::vector<GridModule>& out, std::string& error)
{
    for (const std::string& text : texts) {
        std::vector<long> numbers;
        std::size_t at = 0;
        // Trace of "3,4,5,6": the fields "3", "4" and "5" end at commas. The last field, "6", ends
        // at text.size(). at then becomes size+1 and the loop stops with four numbers, which make
        // the pairs (3,4) and (5,6).
        while (at <= text.size()) {
            // When no comma is left, find returns npos and min turns it into text.size(), so the
            // last field runs to the end of the text.
            const std::size_t comma = std::min(text.find(',', at), text.size());
            long v = 0;
            // Y values are checked with the column range as well; both ranges are 0..kPixelGrid-1.
            if (!parse_number(text.substr(at, comma - at), kPixelColumn, v)) {
                error = "--group wants X,Y pairs within 0..11, not '" + text + "'";
                return false;
            }
            numbers.push_back(v);
            at = comma + 1;
        }
        // An odd count such as "1,2,3" leaves a column without its row, so the whole group is
        // refused.
        if (numbers.size() % 2 != 0) {
            error = "--group wants X,Y pairs, not '" + text + "'";
            return false;
        }
        // Pairs are appended after whatever out already holds. Duplicates, including the reference
        // module itself, are kept.
        for (std::size_t k = 0; k < numbers.size(); k += 2)
            out.push_back({static_cast<int>(numbers[k]), static_cast<int>(numbers[k + 1])});
    }
    return true;
}

int run(Context& ctx, const CalibrateArgs& a)
{
    // The reference module always comes first, and the --group modules follow in the order given.
    std::vector<GridModule> modules{{a.x, a.y}};
    std::string error;
    if (!parse_group(a.group, modules, error)) return usage_error(ctx, error);
    // The path is resolved against the current directory before the wall is loaded. An empty
    // option stays empty, so the default report folder is kept at the line that sets c.report_dir.
    const std::string report_dir = a.report.empty() ? "" : std::filesystem::absolute(a.report).string();

    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    Session& s = ctx.session();
    // Every listed module must answer its version. The first silent one ends the verb before the
    // camera libraries are loaded.
    for (const GridModule& m : modules) {
        std::array<std::int16_t, 1> version{};
        if (link->read_bytes(m.x, m.y, cmd::kControl, cmd0::kVersion, 1, version, 0, kVersionAttempts) != 0) {
            s.host.end_line();
            ctx.err << "tarvo-cli: module " << m.x << ',' << m.y << " does not answer\n";
            return kExitFailed;
        }
        std::array<std::int16_t, 1> identity{};
        // A second read at offset 1 gives the identity byte. Only its low four bits are stored as
        // fv_type, while the version keeps the low eight bits of the first read.
        link->read_bytes(m.x, m.y, cmd::kControl, cmd0::kVersion, 1, identity, 1, kVersionAttempts);
        Cmodule& module = model.modules.at(m.x, m.y);
        module.version = static_cast<std::int16_t>(version[0] & 0xFF);
        module.fv_type = static_cast<std::int16_t>(identity[0] & 0x0F);
    }

    CameraLibraries libraries;
    if (libraries.load("", error) != 0) {
        ctx.err << "tarvo-cli: " << error << '\n';
        return kExitFailed;
    }
    Camera camera(libraries.vicap(), libraries.pixstat(), s.timing, s.status);
    // The shading table is loaded only when --shading is given, and a load failure ends the verb
    // before any calibration starts.
    if (a.shading && shading_file("G", camera.shading, s.status) != 0) {
        s.host.end_line();
        ctx.err << "tarvo-cli: " << kShadingFileName << " could not be loaded\n";
        return kExitFailed;
    }
    // The transfer and the levels work over the same link and model. PixelAdjust drives the
    // camera, transfer and levels together, so all of these locals must outlive run_once.
    PixelTables tables;
    PixelTransfer transfer(*link, model, tables);
    WallLevels levels(*link, model);
    PixelAdjust adjust(camera, transfer, levels);
    AdjustControls& c = adjust.controls;
    c.iterations = a.passes;
    c.grid_size = a.grid;
    c.frames = a.frames;
    c.shading = a.shading;
    c.only_board_adjust = a.only_boards;
    c.sound = false;
    c.display = false;
    c.corner_attempts = kCornerAttempts;
    // Each colour is switched on when its letter appears anywhere in --colours. For example "gb"
    // gives {false, true, true}.
    c.colour_on = {a.colours.find('r') != std::string::npos, a.colours.find('g') != std::string::npos,
                   a.colours.find('b') != std::string::npos};
    c.colour_weight = {a.weight, a.weight, a.weight};
    if (!report_dir.empty()) c.report_dir = report_dir;
    // The lambda captures modules by reference and returns a copy on every call. Both modules and
    // adjust live until run returns.
    adjust.hooks.modules = [&modules] { return modules; };
    model.cursor_x = static_cast<std::int16_t>(a.x);
    model.cursor_y = static_cast<std::int16_t>(a.y);

    // --polish selects the "POLISH" mode; otherwise an empty mode is passed.
    const int result = adjust.run_once(a.polish ? "POLISH" : "");
    s.finish_output();
    s.host.end_line();
    // The pass lines are printed even when run_once failed, so a partial calibration still shows
    // its measured spreads.
    const CalibrationReport& report = adjust.report();
    nlohmann::json passes = nlohmann::json::array();
    for (const CalibrationReport::PassLine& line : report.pass_lines()) {
        // The text line has the form "PASS X Y colour before after", with both spreads rounded to
        // two decimals. snprintf truncates anything beyond the 96 bytes.
        char text[96];
        std::snprintf(text, sizeof text, "PASS %d %d %s %.2f %.2f", line.module.x, line.module.y,
                      CalibrationReport::kColourNames[line.colour], line.before, line.after);
        if (ctx.options.json) {
            passes.push_back({{"pass", line.pass}, {"x", line.module.x}, {"y", line.module.y},
                              {"colour", CalibrationReport::kColourNames[line.colour]}, {"before", line.before},
                              {"after", line.after}});
        } else {
            ctx.out << text << '\n';
        }
    }
    if (ctx.options.json) {
        // In JSON mode the report path is made absolute, or becomes "" when there is none.
        // failure() is passed on as the error text.
        ctx.out << nlohmann::json{{"ok", result == 0}, {"passes", passes}, {"report", adjust.report_path().empty() ? "" : std::filesystem::absolute(adjust.report_path()).string()},
                                  {"error", adjust.failure()}}
                       .dump()
                << '\n';
    } else if (!adjust.report_path().empty()) {
        ctx.out << printable(std::filesystem::absolute(adjust.report_path()).string()) << '\n';
    }
    if (result != 0) {
        // An empty failure text is shown as "aborted"; otherwise the text follows "failed: ".
        ctx.err << "tarvo-cli: calibration " << (adjust.failure().empty() ? "aborted" : "failed: " + adjust.failure()) << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

const Verb<CalibrateArgs> calibrate_verb{"calibrate", "calibrates every LED of a module (and a group) with the camera",
                                         declare, run};

}  // namespace
}  // namespace tarvo::cli
