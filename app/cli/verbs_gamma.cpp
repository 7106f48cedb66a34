// Brightness, gamma and colour levels: gamma table, gamma send, update-wall, levels read / set /
// default, save-params, factory-default, units-default, refresh.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "climate/fan_control.h"
#include "genlock/genlock.h"
#include "link/connect_scan.h"
#include "wall/gamma.h"
#include "wall/levels.h"
#include "wall/wall_data.h"

#include <array>
#include <memory>
#include <ostream>

namespace tarvo::cli {
namespace {

// A level as typed: anything whole; the level editors' range is applied by clamping.
constexpr Range kTypedLevel{-1000000000, 1000000000};
// Bounds for --set: 0 selects the operator level set and 1 the factory set.
constexpr Range kLevelSet{0, 1};

// The wall of one wall memory with its level procedures on the link, and the main loop's
// requests served at once, in the loop's order (picture position, level, gamma).
struct LevelsSession {
    WallModel model;
    ConnectObserver quiet;
    std::unique_ptr<WallConnection> connection;
    std::unique_ptr<WallLevels> levels;
    // Stays null until open takes it from the context.
    Link* link = nullptr;
    // Set by the level hooks and cleared by serve.
    bool picture_position = false;
    // Each request holds 0 when nothing is pending. serve acts on 2 for both requests and on 3 for
    // the gamma request only.
    int level_request = 0, gamma_request = 0;
    // Sticky: once a save has failed, finish returns kExitFailed even if later steps succeed.
    bool save_failed = false;

    // The model is loaded first because the connection and the levels are built from it. The hooks
    // capture `this`, and save also captures ctx by reference, so the session must stay where it
    // is and ctx must outlive it.
    int open(Context& ctx) {
        if (load_wall_model(ctx, model) != 0) return kExitFailed;
        link = ctx.link();
        if (!link) return kExitFailed;
        connection = std::make_unique<WallConnection>(*link, model, quiet);
        levels = std::make_unique<WallLevels>(*link, model);
        LevelHooks& h = levels->hooks;
        h.request_picture_position = [this] { picture_position = true; };
        h.request_level = [this](int v) { level_request = v; };
        h.request_gamma = [this](int v) { gamma_request = v; };
        h.save_wall_data = [this, &ctx] { save(ctx); };
        h.mark_wall_updated = [this] { connection->wall_updated = 1; };
        h.genlock_defaults = [this] { genlock_default(model, *link); };
        h.genlock_send = [this](int x, int y, int target) { genlock_request(model, *link, "SEND", x, y, target); };
        h.select_fan_option = [this](int i) { fan_mode_select(model, *link, i); };
        h.select_run_option = [this] { connection->run_Click(); };
        // Lets the connection's scan read levels back from the wall through wall_to_pc("L").
        // run_refresh clears this hook before scanning.
        connection->read_levels_from_wall = [this] { levels->wall_to_pc("L"); };
        // The gamma tables are computed once from the loaded data, so every verb starts from
        // tables that match the wall memory.
        levels->recompute_gamma();
        return kExitOk;
    }

    // Writes the wall data in "S" mode. A failure is printed and remembered in save_failed rather
    // than returned.
    void save(Context& ctx) {
        std::string message;
        if (wall_data(model, "S", message) != 0) {
            ctx.err << "tarvo-cli: " << message << '\n';
            save_failed = true;
        }
    }

    // What the main loop does with the requests on its next turn.
    void serve(Context& ctx) {
        if (picture_position) {
            picture_position = false;
            levels->send_picture_position();
        }
        // The level request is handled before the gamma request. For each one that is set: clear
        // it, save the wall data, then recompute gamma. For example, level_request 3 saves and
        // recomputes but sends nothing, while gamma_request 3 also sends with "SEND".
        for (int* request : {&level_request, &gamma_request}) {
            const int value = *request;
            if (value == 0) continue;
            *request = 0;
            save(ctx);
            levels->recompute_gamma();
            if (value == 2) levels->send_gamma("SAVE");
            if (value == 3 && request == &gamma_request) levels->send_gamma("SEND");
        }
    }

    // Reads the module's identity, as a click on it does; false (after one line) when absent.
    bool identify(Context& ctx, int x, int y) {
        // Only a result of at least 1 counts as an answer, so 0 and negative results both mean
        // absent.
        if (connection->identify_module(x, y) >= 1) return true;
        ctx.err << "tarvo-cli: module " << x << "," << y << " did not answer\n";
        return false;
    }

    // Serves the pending requests once and flushes the session output. The exit code depends only
    // on whether a save failed.
    int finish(Context& ctx) {
        serve(ctx);
        ctx.session().finish_output();
        return save_failed ? kExitFailed : kExitOk;
    }
};

// ---- gamma table

struct TableArgs {
    // Defaults to the 16-bit table; the check in declare_table admits only 11 or 16.
    int bits = 16;
};

void declare_table(CLI::App& verb, TableArgs& a) {
    verb.add_option("--bits", a.bits, "11: the plotted table; 16: the table the modules get")
        ->check(CLI::IsMember({11, 16}))
        ->default_val(16);
}

// Needs only the wall model, not the link. It computes the tables and prints three lines of 256
// values, with no leading space before the first value.
int run_table(Context& ctx, const TableArgs& a) {
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    compute_gamma_tables(model.values, model.wall, model.gamma);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < 256; ++i) {
            // 11 prints gamma_table and 16 prints gamma_table_long. Both are widened to long for
            // printing.
            const long v = a.bits == 11 ? model.gamma.gamma_table[c][i] : model.gamma.gamma_table_long[c][i];
            ctx.out << (i ? " " : "") << v;
        }
        ctx.out << '\n';
    }
    return kExitOk;
}

// ---- gamma send, update-wall

struct SendArgs {
    std::string mode = "SEND";
};

void declare_send(CLI::App& verb, SendArgs& a) {
    // The empty mode is accepted as well and is passed to send_gamma unchanged.
    verb.add_option("--mode", a.mode, "SAVE sends the tables only when they changed; PIXEL_ADJUST full colour bytes")
        ->check(CLI::IsMember({"SAVE", "SEND", "PIXEL_ADJUST", ""}))
        ->default_val("SEND");
}

// Sends with the chosen mode. finish then serves any requests the send raised through the hooks.
int run_send(Context& ctx, const SendArgs& a) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    s.levels->send_gamma(a.mode);
    return s.finish(ctx);
}

// The member function is a template argument, so each instantiation is a plain int(Context&)
// function. Several PlainVerbs use it with different WallLevels actions.
template <void (WallLevels::*Action)()>
int run_wall_action(Context& ctx) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    (s.levels.get()->*Action)();
    return s.finish(ctx);
}

// ---- levels

struct ModuleSetArgs {
    int x = 0, y = 0, set = 0;
    std::array<long, 3> rgb{};
};

void declare_module_set(CLI::App& verb, ModuleSetArgs& a) {
    add_module_address(verb, a.x, a.y);
    add_number_option(verb, "--set", a.set, kLevelSet, "0 operator levels, 1 factory levels");
}

void declare_levels_set(CLI::App& verb, ModuleSetArgs& a) {
    add_module_address(verb, a.x, a.y);
    const char* names[] = {"R", "G", "B"};
    for (std::size_t c = 0; c < 3; ++c)
        add_number(verb, names[c], a.rgb[c], kTypedLevel, "level, 1024 = 100 % (clamped to 500..1500)");
    add_number_option(verb, "--set", a.set, kLevelSet, "0 operator levels, 1 factory levels");
}

// Reads one level set of the module with "R" and prints the three multipliers from the model. This
// path returns without calling finish.
int run_levels_read(Context& ctx, const ModuleSetArgs& a) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    if (!s.identify(ctx, a.x, a.y)) return kExitFailed;
    if (s.levels->transfer_level_set(a.x, a.y, a.set, "R") != 0) {
        ctx.err << "tarvo-cli: the levels of module " << a.x << "," << a.y << " could not be read\n";
        return kExitFailed;
    }
    const Cmodule& m = s.model.modules.at(a.x, a.y);
    ctx.out << m.mul(a.set, 0) << ' ' << m.mul(a.set, 1) << ' ' << m.mul(a.set, 2) << '\n';
    return kExitOk;
}

int run_levels_set(Context& ctx, const ModuleSetArgs& a) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    // As the level boxes take them: clamped to their range, and said so.
    const char* names[] = {"R", "G", "B"};
    // Each value goes through its level box, which may clamp it. A note goes to ctx.err whenever
    // the stored value differs from the typed one.
    for (std::size_t c = 0; c < 3; ++c) {
        Cmouseval& box = s.model.level_values[c];
        box.set_value(a.rgb[c]);
        if (box.value() != a.rgb[c])
            ctx.err << "tarvo-cli: " << names[c] << " " << a.rgb[c] << " clamped to " << box.value() << '\n';
    }
    // The module is identified only after clamping, so clamp notes appear even when it does not
    // answer.
    if (!s.identify(ctx, a.x, a.y)) return kExitFailed;
    s.model.cursor_x = static_cast<std::int16_t>(a.x);
    s.model.cursor_y = static_cast<std::int16_t>(a.y);
    // shown_set chooses which level set send_changed_levels writes for the cursor module.
    s.levels->shown_set = a.set;
    s.levels->send_changed_levels();
    return s.finish(ctx);
}

int run_levels_default(Context& ctx, const ModuleSetArgs& a) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    if (!s.identify(ctx, a.x, a.y)) return kExitFailed;
    s.model.cursor_x = static_cast<std::int16_t>(a.x);
    s.model.cursor_y = static_cast<std::int16_t>(a.y);
    s.levels->shown_set = a.set;
    // Sets the chosen level set of the cursor module to 100 %.
    s.levels->set_rgb100_Click();
    return s.finish(ctx);
}

// ---- refresh

int run_refresh(Context& ctx) {
    LevelsSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    // The modules are found as the program finds them after start-up; the scan's own level
    // read-back waits for the refresh's.
    s.connection->read_levels_from_wall = nullptr;
    s.connection->connect2();
    // A non-empty list of unread modules makes the exit kExitFailed. finish still runs first, so
    // requests are served and output is flushed.
    const auto unread = s.levels->refresh_wall_data();
    const int result = s.finish(ctx);
    return unread.empty() ? result : kExitFailed;
}

const VerbGroup gamma_group{"gamma", "the gamma tables: table, send"};
const Verb<TableArgs> gamma_table_verb{"gamma table", "the tables computed from the wall data, one colour a line",
                                       declare_table, run_table};
const Verb<SendArgs> gamma_send_verb{"gamma send", "the 16-bit tables and the colour bytes to every module",
                                     declare_send, run_send};
// The next four plain verbs each run one WallLevels action through run_wall_action, with no
// arguments.
const PlainVerb update_wall_verb{"update-wall", "brightness, gamma and picture position to the wall",
                                 run_wall_action<&WallLevels::update_wall_Click>};
const VerbGroup levels_group{"levels", "one module's colour levels: read, set, default"};
const Verb<ModuleSetArgs> levels_read_verb{"levels read", "prints R G B of the module's level set",
                                           declare_module_set, run_levels_read};
const Verb<ModuleSetArgs> levels_set_verb{"levels set", "stores R G B as the module's level set",
                                          declare_levels_set, run_levels_set};
const Verb<ModuleSetArgs> levels_default_verb{"levels default", "the module's level set to 100 %",
                                              declare_module_set, run_levels_default};
const PlainVerb save_params_verb{"save-params", "every module stores its parameters in flash",
                                 run_wall_action<&WallLevels::Flash_Click>};
const PlainVerb factory_default_verb{"factory-default", "the wall parameters to their factory defaults, sent",
                                     run_wall_action<&WallLevels::Command_default_global_Click>};
const PlainVerb units_default_verb{"units-default", "every module and the wall data to the default calibration",
                                   run_wall_action<&WallLevels::all_units_default_Click>};
const PlainVerb refresh_verb{"refresh", "default levels to the modules not yet given them, then all levels read",
                             run_refresh};

}  // namespace
}  // namespace tarvo::cli
