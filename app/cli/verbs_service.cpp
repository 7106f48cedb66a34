// The service window's functions on the console: the broadcast switches, the test state, the
// wall reset, the continuous read test, and the DSP identification of one module.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "link/connect_scan.h"
#include "pixeladjust/pixel_service.h"
#include "pixeladjust/pixel_transfer.h"
#include "service/dsp_id.h"
#include "service/read_test.h"
#include "service/service_switches.h"
#include "wall/levels.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

namespace tarvo::cli {
namespace {

// Bounds for --count of the read test: at least one pass.
constexpr Range kPasses{1, 100000000};

struct SwitchArgs {
    std::string state;
};

void declare_switch(CLI::App& verb, SwitchArgs& a) {
    // IsMember admits only "on" and "off"; the run functions compare with "on", so "off" becomes
    // false.
    verb.add_option("STATE", a.state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

// The common ending of the switch and test-state verbs: plain mode prints nothing on success, JSON
// mode prints {"ok":true}.
int finish(Context& ctx) {
    ctx.session().finish_output();
    if (ctx.options.json) ctx.out << nlohmann::json{{"ok", true}}.dump() << '\n';
    return kExitOk;
}

int run_bgr(Context& ctx, const SwitchArgs& a) {
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    send_colour_order(*link, a.state == "on");
    return finish(ctx);
}

int run_hide_pixel_adjust(Context& ctx, const SwitchArgs& a) {
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    send_hide_pixel_adjust(*link, a.state == "on");
    return finish(ctx);
}

// The wall data of the chosen memory (its current module is 0,0 after loading) on the link.
struct WallSession {
    WallModel model;
    Link* link = nullptr;
    // Returns 1 when the wall fails to load or no link is available, 0 otherwise; unlike the scan
    // verbs' session, only the link pointer is kept.
    int open(Context& ctx) {
        if (load_wall_model(ctx, model) != 0) return 1;
        link = ctx.link();
        return link ? 0 : 1;
    }
};

int run_test_state(Context& ctx) {
    WallSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    WallLevels levels(*s.link, s.model);
    // send_test_state reports a picture-position request through the callback instead of sending
    // it; the flag carries the request out, so the position is sent once, after the test state.
    bool position_requested = false;
    send_test_state(*s.link, s.model, [&] { position_requested = true; });
    // What the main loop does with the request on its next turn.
    if (position_requested) levels.send_picture_position();
    return finish(ctx);
}

int run_init_all(Context& ctx) {
    WallSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    ConnectObserver quiet;
    WallConnection connection(*s.link, s.model, quiet);
    // The connect scan runs on the model before the reset, as the verb's help describes.
    connection.connect_Click();
    WallLevels levels(*s.link, s.model);
    // PixelService works through transfer, which works on tables; all three are locals that
    // outlive the reset_wall call.
    PixelTables tables;
    PixelTransfer transfer(*s.link, s.model, tables);
    PixelService pixels(transfer);
    const WallResetResult result = reset_wall(*s.link, levels, s.model, pixels, true);
    ctx.session().finish_output();
    if (result == WallResetResult::kNotAllowed) {
        ctx.err << "tarvo-cli: no module answers at the current module " << s.model.cursor_x << ","
                << s.model.cursor_y << "; nothing was reset\n";
        return kExitFailed;
    }
    if (result == WallResetResult::kAborted) {
        ctx.err << "tarvo-cli: the wall reset was stopped\n";
        return kExitFailed;
    }
    // Plain mode is silent on success; both failure results were reported on the error stream
    // above.
    if (ctx.options.json) ctx.out << nlohmann::json{{"ok", true}}.dump() << '\n';
    return kExitOk;
}

struct ReadTestArgs {
    bool pixels = false;
    // Default number of passes when --count is not given.
    long count = 100;
};

void declare_read_test(CLI::App& verb, ReadTestArgs& a) {
    verb.add_flag("--pixels", a.pixels, "the read pixel test (command 6, high plane, 10 attempts)");
    add_number_option(verb, "--count", a.count, kPasses, "passes");
}

int run_read_test(Context& ctx, const ReadTestArgs& a) {
    WallSession s;
    if (s.open(ctx) != 0) return kExitFailed;
    ReadTest test(*s.link, a.pixels ? ReadTestKind::kPixels : ReadTestKind::kVersion);
    // The reads go to the model's cursor module, the current module left by loading.
    test.press(s.model.cursor_x, s.model.cursor_y, a.count);
    ctx.session().finish_output();
    const ReadCounts& c = test.counts;
    // "ok" is true only when no read failed, matching the exit code below.
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", c.failed() == 0},
                                  {"good", c.good},
                                  {"bad_checksum", c.bad_checksum},
                                  {"timeout", c.timeout}}
                       .dump()
                << '\n';
    else
        ctx.out << "good " << c.good << " BAD_CHECKSUM " << c.bad_checksum << " TIMEOUT " << c.timeout << '\n';
    return c.failed() == 0 ? kExitOk : kExitFailed;
}

struct DspIdArgs {
    int x = 0, y = 0;
    // Used only by dsp-id write; show declares no --time.
    std::string time;
};

void declare_show(CLI::App& verb, DspIdArgs& a) { add_module_address(verb, a.x, a.y); }

void print_id(Context& ctx, const DspId& id) {
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", true}, {"dsp_id", id}}.dump() << '\n';
        return;
    }
    // Plain mode prints the identification values space-separated on one line.
    for (std::size_t i = 0; i < id.size(); ++i) ctx.out << (i ? " " : "") << id[i];
    ctx.out << '\n';
}

int run_show(Context& ctx, const DspIdArgs& a) {
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    DspId id{};
    // A nonzero return means the module did not answer; both output modes report the literal text
    // "Error".
    const int failed = show_dsp_id(*link, a.x, a.y, id);
    ctx.session().finish_output();
    if (failed) {
        if (ctx.options.json)
            ctx.out << nlohmann::json{{"ok", false}, {"error", "Error"}}.dump() << '\n';
        else
            ctx.err << "tarvo-cli: module " << a.x << "," << a.y << " did not answer (Error)\n";
        return kExitFailed;
    }
    print_id(ctx, id);
    return kExitOk;
}

void declare_write(CLI::App& verb, DspIdArgs& a) {
    add_module_address(verb, a.x, a.y);
    verb.add_option("--time", a.time, "the date and time to make it from, else now")
        ->type_name("YYYY-MM-DDTHH:MM:SS");
}

// Strict: every field present and within its range, nothing after it.
bool parse_time(const std::string& text, std::tm& t) {
    std::istringstream in(text);
    t = {};
    in >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    // The check runs on a copy, so t keeps the fields as typed; comparing the normalised copy with
    // them finds any date mktime had to move, and a seconds value of 60, which get_time admits, is
    // refused separately.
    std::tm check = t;
    // -1 lets mktime decide daylight saving itself, so a valid local time is not rejected for a
    // wrong flag.
    check.tm_isdst = -1;
    if (std::mktime(&check) == static_cast<std::time_t>(-1)) return false;
    // mktime moves 31 April to 1 May: a date it had to move was no date.
    return check.tm_mday == t.tm_mday && check.tm_mon == t.tm_mon && t.tm_sec <= 59;
}

int run_write(Context& ctx, const DspIdArgs& a) {
    std::tm when{};
    // An empty --time means the local time now.
    if (a.time.empty())
        when = local_time_now();
    else if (!parse_time(a.time, when))
        return usage_error(ctx, "--time: '" + a.time + "' is not a date and time YYYY-MM-DDTHH:MM:SS");
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    const DspId id = dsp_id_from_time(when);
    write_dsp_id(*link, a.x, a.y, id);
    ctx.session().finish_output();
    // The printed identification is the one computed and written, not one read back from the
    // module.
    print_id(ctx, id);
    return kExitOk;
}

const VerbGroup service_group{"service", "service tests: broadcast switches, test state, wall reset, read test"};
const PlainVerb test_state_verb{"service test-state", "every module into the defined test state", run_test_state};
const Verb<SwitchArgs> bgr_verb{"service bgr", "every module drives its LEDs as BGR (on) or RGB (off)",
                                declare_switch, run_bgr};
const Verb<SwitchArgs> hide_verb{"service hide-pixel-adjust", "the pixel adjustment of every module off (on) or on",
                                 declare_switch, run_hide_pixel_adjust};
const PlainVerb init_all_verb{"service init-all",
                              "connect scan, then every module's levels to 100 % and its pixel levels to 128",
                              run_init_all};
const Verb<ReadTestArgs> read_test_verb{"service read-test", "N reads of the current module, failures counted",
                                        declare_read_test, run_read_test};
const VerbGroup dsp_id_group{"dsp-id", "the identification in a module's signal processor"};
const Verb<DspIdArgs> dsp_show_verb{"dsp-id show", "reads the module's six identification values", declare_show,
                                    run_show};
const Verb<DspIdArgs> dsp_write_verb{"dsp-id write", "writes an identification made from a date and time",
                                     declare_write, run_write};

}  // namespace
}  // namespace tarvo::cli
