// camera grab | pixels read/send/check/reset/stamp/to-pc | shading black/gains/show:
// the camera through libvicap and libpixstat, the modules' pixel data and their files, and
// the camera's shading table.
#include "cli/cli.h"
#include "cli/printable.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "core/data_files.h"
#include "link/commands.h"
#include "pixeladjust/camera.h"
#include "pixeladjust/pixel_transfer.h"
#include "pixeladjust/shading.h"
#include "wall/wall_model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tarvo::cli {
namespace {

constexpr Range kPixelColumn{0, kPixelGrid - 1};  // the pixel tables cover grid positions 0..11
constexpr Range kPixelRow{0, kPixelGrid - 1};
// The frame counts allowed for both grab --frames and the shading collections.
constexpr Range kCapturedFrames{1, 100};
// The number of attempts identify passes to read_bytes when it asks a module for its version.
constexpr int kVersionAttempts = 3;

// ---- the camera -------------------------------------------------------------------------

// The libraries and the camera over them, set up and capturing; nullptr after one line on
// ctx.err when either library or the grabber is missing.
struct CameraRig {
    // libraries is declared before camera, so it is destroyed after the camera that was built from
    // its vicap and pixstat handles.
    CameraLibraries libraries;
    std::unique_ptr<Camera> camera;
};

// The rig lives on the heap, so libraries keeps its address after the camera is built from it. The
// steps run in this order: load the libraries, build the camera, init_grabber, then check
// available and start_capture.
std::unique_ptr<CameraRig> open_camera(Context& ctx)
{
    auto rig = std::make_unique<CameraRig>();
    std::string error;
    if (rig->libraries.load("", error) != 0) {
        ctx.err << "tarvo-cli: " << error << '\n';
        return nullptr;
    }
    Session& s = ctx.session();
    rig->camera = std::make_unique<Camera>(rig->libraries.vicap(), rig->libraries.pixstat(), s.timing, s.status);
    rig->camera->init_grabber();
    // available() is asked only after init_grabber. Both a missing grabber and a failed
    // start_capture produce the same message and a nullptr.
    if (!rig->camera->available() || rig->camera->start_capture() != 0) {
        s.host.end_line();
        ctx.err << "tarvo-cli: no grabber board answers (is VICAP_DEVICE_DIR pointing at its driver sockets?)\n";
        return nullptr;
    }
    return rig;
}

// Writes a binary greyscale PGM with maxval 255, one byte per pixel. Each row is copied from
// picture_index(0, y), so the file holds rows y = 0 upward whatever the picture's layout in
// memory.
bool write_pgm(const std::string& path, const Picture& picture, std::string& error)
{
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << kPictureWidth << ' ' << kPictureHeight << "\n255\n";
    for (int y = 0; y < kPictureHeight; ++y) {  // the file's top line first
        out.write(reinterpret_cast<const char*>(picture.data() + picture_index(0, y)), kPictureWidth);
    }
    // close() flushes the buffer before the stream state is tested, so a failed open and a failed
    // write or flush both show up as !out.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

struct GrabArgs {
    int frames = 1;
    bool dark = false;
    bool shading = false;
    std::string out;
};

void declare_grab(CLI::App& verb, GrabArgs& a)
{
    add_number_option(verb, "--frames", a.frames, kCapturedFrames, "frames combined (their per-pixel maximum)");
    verb.add_flag("--dark", a.dark, "capture into the dark picture");
    verb.add_flag("--shading", a.shading, "apply the shading correction of CAM_SHAD.BIN");
    // required() makes the parser refuse the verb without --out, so run_grab always has a path.
    verb.add_option("--out", a.out, "the picture as a binary PGM (720 x 576, top line first)")->required();
}

int run_grab(Context& ctx, const GrabArgs& a)
{
    // The app directory becomes the current directory; the output path means the caller's.
    const std::string out = std::filesystem::absolute(a.out).string();
    WallModel model;
    // The wall model must load before the camera opens, and any failure here ends the verb.
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    auto rig = open_camera(ctx);
    if (!rig) return kExitFailed;
    Camera& camera = *rig->camera;
    if (a.shading && shading_file("G", camera.shading, ctx.session().status) != 0) return kExitFailed;
    // The session clock's time just before the grab is passed to grab_corrected_picture.
    double not_before = ctx.session().timing.time_ms();
    // --dark passes 1 here, and the picture is then read from dark_picture instead of lit_picture.
    if (camera.grab_corrected_picture(0, a.dark ? 1 : 0, not_before, false, a.frames, a.shading) != 0) {
        ctx.err << "tarvo-cli: the grabber delivered no picture\n";
        return kExitFailed;
    }
    std::string error;
    if (!write_pgm(out, a.dark ? camera.dark_picture : camera.lit_picture, error)) {
        ctx.err << "tarvo-cli: " << error << '\n';
        return kExitFailed;
    }
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", true}, {"file", out}, {"frames", a.frames}}.dump() << '\n';
    } else {
        ctx.out << printable(out) << '\n';
    }
    return kExitOk;
}

// ---- pixel data -------------------------------------------------------------------------

struct ModuleArgs {
    int x = 0, y = 0;
};

void declare_module(CLI::App& verb, ModuleArgs& a)
{
    add_number(verb, "X", a.x, kPixelColumn, "module column (pixel tables cover 0..11)");
    add_number(verb, "Y", a.y, kPixelRow, "module row (pixel tables cover 0..11)");
}

// What the pixel verbs share: the wall, the tables, the link and the transfer.
struct PixelRig {
    // transfer is built over model and tables, which are declared before it, so both outlive it.
    // The heap rig keeps their addresses fixed.
    WallModel model;
    PixelTables tables;
    std::unique_ptr<PixelTransfer> transfer;
};

// Returns nullptr when the wall model cannot be loaded or no link is open; every caller then exits
// with kExitFailed.
std::unique_ptr<PixelRig> open_pixels(Context& ctx)
{
    auto rig = std::make_unique<PixelRig>();
    if (load_wall_model(ctx, rig->model) != 0) return nullptr;
    Link* link = ctx.link();
    if (!link) return nullptr;
    rig->transfer = std::make_unique<PixelTransfer>(*link, rig->model, rig->tables);
    return rig;
}

// The module's firmware version as the connect scan would note it; false when it is silent.
bool identify(PixelRig& rig, int x, int y)
{
    // Offset 0 is the version, and only its low byte is stored. Nothing is written into the model
    // when the read fails.
    std::array<std::int16_t, 1> version{};
    if (rig.transfer->link().read_bytes(x, y, cmd::kControl, cmd0::kVersion, 1, version, 0, kVersionAttempts) != 0) {
        return false;
    }
    rig.model.modules.at(x, y).version = static_cast<std::int16_t>(version[0] & 0xFF);
    return true;
}

int report(Context& ctx, bool ok, const std::string& what, int x, int y)
{
    ctx.session().finish_output();
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", ok}, {"x", x}, {"y", y}, {"result", what}}.dump() << '\n';
    } else {
        (ok ? ctx.out : ctx.err) << (ok ? "" : "tarvo-cli: ") << x << ',' << y << ": " << what << '\n';
    }
    return ok ? kExitOk : kExitFailed;
}

// For example, 1 gives "1 line" and 3 gives "3 lines".
std::string lines_text(int count) { return std::to_string(count) + (count == 1 ? " line" : " lines"); }

int run_read(Context& ctx, const ModuleArgs& a)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    if (!identify(*rig, a.x, a.y)) return report(ctx, false, "the module does not answer", a.x, a.y);
    PixelTransfer& t = *rig->transfer;
    // The file is loaded before the read. A read that fails then leaves both the file and the
    // memory as they were, as the message says.
    if (t.pixel_file("L", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file unreadable", a.x, a.y);
    const int read = t.read_pixels("R", a.x, a.y);
    // Old firmware has its own code. Any other nonzero result is reported with the failed-line
    // count from last_read.
    if (read == kPixelsOldFirmware) return report(ctx, false, "firmware too old to read its pixel data", a.x, a.y);
    if (read != 0) {
        return report(ctx, false,
                      lines_text(t.last_read().failed_lines) + " could not be read; file and memory unchanged", a.x,
                      a.y);
    }
    // The levels are saved with "S", and the module is then stamped with "S". The stamp is not
    // written when the save fails.
    if (t.pixel_file("S", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file not written", a.x, a.y);
    t.pixel_stamp_module("S", a.x, a.y);
    return report(ctx, true, "levels read and saved to " + data_file("P", rig->model.wall_memory, a.x, a.y), a.x, a.y);
}

int run_send(Context& ctx, const ModuleArgs& a)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    PixelTransfer& t = *rig->transfer;
    if (t.pixel_file("L", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file unreadable", a.x, a.y);
    // Success here means the file loaded and was handed to send_pixels; the module is not
    // identified first.
    t.send_pixels(a.x, a.y);
    return report(ctx, true, "levels sent from " + data_file("P", rig->model.wall_memory, a.x, a.y), a.x, a.y);
}

int run_check(Context& ctx, const ModuleArgs& a)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    if (!identify(*rig, a.x, a.y)) return report(ctx, false, "the module does not answer", a.x, a.y);
    PixelTransfer& t = *rig->transfer;
    if (t.pixel_file("L", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file unreadable", a.x, a.y);
    // The result of the "CHECK" read is tested only for old firmware. The counts in last_read
    // decide the rest, and failed lines take precedence over differing ones.
    const int check = t.read_pixels("CHECK", a.x, a.y);
    if (check == kPixelsOldFirmware) return report(ctx, false, "firmware too old to read its pixel data", a.x, a.y);
    const PixelReadCount& found = t.last_read();
    if (found.failed_lines > 0) {
        return report(ctx, false, lines_text(found.failed_lines) + " could not be read; the module is not checked",
                      a.x, a.y);
    }
    if (found.differing_lines > 0) {
        return report(ctx, false, "module differs from file in " + lines_text(found.differing_lines), a.x, a.y);
    }
    return report(ctx, true, "module equals file", a.x, a.y);
}

int run_reset(Context& ctx, const ModuleArgs& a)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    PixelTransfer& t = *rig->transfer;
    // The "reset" mode writes the file, which the message gives as level 128 with a new stamp.
    // That file is then sent to the module.
    if (t.pixel_file("reset", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file not written", a.x, a.y);
    t.send_pixels(a.x, a.y);
    return report(ctx, true, "file and module reset to 128", a.x, a.y);
}

int run_stamp(Context& ctx, const ModuleArgs& a)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    PixelTransfer& t = *rig->transfer;
    if (t.pixel_file("L", rig->model.wall_memory, a.x, a.y) != 0) return report(ctx, false, "file unreadable", a.x, a.y);
    // The "C" mode only compares stamps. A false result covers both a different stamp and no
    // answer.
    const bool equal = t.pixel_stamp_module("C", a.x, a.y);
    return report(ctx, equal, equal ? "stamp equals the file's" : "stamp differs from the file's (or no answer)", a.x, a.y);
}

int run_to_pc(Context& ctx)
{
    auto rig = open_pixels(ctx);
    if (!rig) return kExitFailed;
    const Cwall& wall = rig->model.wall;
    // The wall rectangle is clipped to the pixel tables' 0..kPixelGrid-1. For example, a wall from
    // -2 to 14 is walked from 0 to 11. A module that does not answer keeps whatever version the
    // model already held.
    for (int y = std::max<int>(wall.y0, 0); y <= std::min<int>(wall.y1(), kPixelGrid - 1); ++y) {
        for (int x = std::max<int>(wall.x0, 0); x <= std::min<int>(wall.x1(), kPixelGrid - 1); ++x) {
            identify(*rig, x, y);
        }
    }
    // wall_to_pc returns the number of modules that failed, and the exit code is OK only when that
    // number is 0.
    const int failed = rig->transfer->wall_to_pc("P");
    ctx.session().finish_output();
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", failed == 0}, {"failed", failed}}.dump() << '\n';
    } else {
        ctx.out << "wall to PC: " << failed << " module(s) failed\n";
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

// ---- shading ----------------------------------------------------------------------------

struct CollectArgs {
    // --frames defaults to 25 collecting passes, and --peak defaults to off.
    int frames = 25;
    bool peak = false;
};

void declare_collect(CLI::App& verb, CollectArgs& a)
{
    add_number_option(verb, "--frames", a.frames, kCapturedFrames, "collecting passes");
    verb.add_flag("--peak", a.peak, "\"Peak Detect\": keep the per-pixel maximum");
}

// The collected picture of `frames` passes; the table loaded from CAM_SHAD.BIN when there is one.
int collect(Context& ctx, const CollectArgs& a, CameraRig& rig, ShadingCollector& collector)
{
    Camera& camera = *rig.camera;
    // An existing CAM_SHAD.BIN is loaded first, so the collection builds on its table. Without the
    // file the collection starts from the camera's current table.
    if (std::filesystem::exists(kShadingFileName) && shading_file("G", camera.shading, ctx.session().status) != 0) {
        return kExitFailed;
    }
    if (collector.start() != 0) return kExitFailed;
    for (int n = 0; n < a.frames; ++n) {
        // Each pass is collected separately, and the first one without a picture ends the whole
        // collection.
        if (collector.collect_pass(1, a.peak, false) != 0) {
            ctx.err << "tarvo-cli: the grabber delivered no picture\n";
            return kExitFailed;
        }
    }
    return kExitOk;
}

// Collects the passes, lets `finish` compute and save what it is for, and says so.
int collect_shading(Context& ctx, const CollectArgs& a, const char* what,
                    int (*finish)(Context& ctx, Camera& camera, ShadingCollector& collector))
{
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    auto rig = open_camera(ctx);
    if (!rig) return kExitFailed;
    ShadingCollector collector(*rig->camera);
    if (collect(ctx, a, *rig, collector) != kExitOk) return kExitFailed;
    if (finish(ctx, *rig->camera, collector) != 0) return kExitFailed;
    ctx.session().host.end_line();
    // collector.counter is the number of passes the collector took in.
    ctx.out << what << " of " << collector.counter << " pass(es) saved to " << kShadingFileName << '\n';
    return kExitOk;
}

int run_black(Context& ctx, const CollectArgs& a)
{
    return collect_shading(ctx, a, "black level", [](Context& c, Camera& camera, ShadingCollector& collector) {
        // The black level is registered and saved with "P". The gains are computed in a later
        // "shading gains" run.
        collector.register_black_level();
        // The black level waits in the file for the gains that follow in another run.
        return shading_file("P", camera.shading, c.session().status);
    });
}

int run_gains(Context& ctx, const CollectArgs& a)
{
    return collect_shading(ctx, a, "gains",
                           [](Context&, Camera&, ShadingCollector& collector) { return collector.calculate_and_save(); });
}

// One walk finds min and max, and a second walk sums the values. For example, {2, 4, 9} gives min
// 2, mean 5 and max 9.
template <typename T>
nlohmann::json spread(const std::vector<T>& values)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    double sum = 0;
    for (const T v : values) sum += v;
    return {{"min", *lo}, {"mean", sum / static_cast<double>(values.size())}, {"max", *hi}};
}

int run_show(Context& ctx)
{
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    Session& s = ctx.session();
    ShadingTables tables;
    if (shading_file("G", tables, s.status) != 0) {
        s.host.end_line();
        ctx.err << "tarvo-cli: " << kShadingFileName << " could not be loaded\n";
        return kExitFailed;
    }
    const nlohmann::json black = spread(tables.black), gain = spread(tables.gain);
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", true}, {"black", black}, {"gain", gain}}.dump() << '\n';
    } else {
        // min and max are printed as their JSON text, and mean as a double.
        for (const auto& [name, v] : {std::pair{"black", black}, {"gain", gain}}) {
            ctx.out << name << " min " << v["min"].dump() << " mean " << v["mean"].get<double>() << " max "
                    << v["max"].dump() << '\n';
        }
    }
    return kExitOk;
}

// The groups and verbs are built as namespace-scope objects from their name, help text, declare
// function and run function.
const VerbGroup camera_group{"camera", "the camera on the frame grabber: grab"};
const Verb<GrabArgs> grab_verb{"camera grab", "captures a picture (libvicap, libpixstat) into a PGM file",
                               declare_grab, run_grab};
const VerbGroup pixels_group{"pixels", "LED correction levels: read, send, check, reset, stamp, to-pc"};
const Verb<ModuleArgs> read_verb{"pixels read", "reads a module's levels into its pixel file", declare_module, run_read};
const Verb<ModuleArgs> send_verb{"pixels send", "sends a module's pixel file to it", declare_module, run_send};
const Verb<ModuleArgs> check_verb{"pixels check", "exit 0 when the module's levels equal its file",
                                  declare_module, run_check};
const Verb<ModuleArgs> reset_verb{"pixels reset", "file and module to level 128 with a new stamp",
                                  declare_module, run_reset};
const Verb<ModuleArgs> stamp_verb{"pixels stamp", "exit 0 when the module's stamp equals its file's",
                                  declare_module, run_stamp};
const PlainVerb to_pc_verb{"pixels to-pc", "every module's brightness and pixel levels to the PC's files", run_to_pc};
const VerbGroup shading_group{"shading", "the camera's shading table CAM_SHAD.BIN: black, gains, show"};
const Verb<CollectArgs> black_verb{"shading black", "collects the black level (lens covered) into CAM_SHAD.BIN",
                                   declare_collect, run_black};
const Verb<CollectArgs> gains_verb{"shading gains", "collects a flat target; computes, saves and reloads the gains",
                                   declare_collect, run_gains};
const PlainVerb show_verb{"shading show", "min, mean and max of black level and gain", run_show};

}  // namespace
}  // namespace tarvo::cli
