// genlock send | measure | show | tune | default.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "climate/number_text.h"
#include "genlock/genlock.h"
#include "wall/wall_data.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo::cli {
namespace {

// The module address. Target verbs allow the full link address range, while the other verbs use
// add_module_address.
struct GenlockArgs {
    int x = 0, y = 0;
};

void declare_module(CLI::App& verb, GenlockArgs& a) { add_module_address(verb, a.x, a.y); }

// Used only by send, which may address every module with X 255 and Y 0.
void declare_target(CLI::App& verb, GenlockArgs& a) {
    add_number(verb, "X", a.x, range::kLinkAddress, "module column; 255 (with Y 0) for every module");
    add_number(verb, "Y", a.y, range::kLinkAddress, "module row");
}

struct Open {
    WallModel model;
    Link* link = nullptr;
};

// Returns 1 on failure, and every caller maps that to kExitFailed.
int open(Context& ctx, Open& o) {
    if (load_wall_model(ctx, o.model) != 0) return 1;
    o.link = ctx.link();
    if (!o.link) return 1;
    // Each genlock verb starts from the setting stored in the wall data's genlock entry.
    o.model.genlock_target = static_cast<std::int16_t>(o.model.values[value_index::genlock].value());
    return 0;
}

// Writes the wall data in "S" mode. A failure prints the message and yields kExitFailed.
int save(Context& ctx, WallModel& model) {
    std::string message;
    if (wall_data(model, "S", message) == 0) return kExitOk;
    ctx.err << "tarvo-cli: " << message << '\n';
    return kExitFailed;
}

// Unlike the firmware verbs' failed, the text goes to ctx.out in both modes. nlohmann::json, being
// unordered, emits the keys alphabetically.
int failed(Context& ctx, const std::string& result) {
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", false}, {"result", result}}.dump() << '\n';
    else
        ctx.out << result << '\n';
    return kExitFailed;
}

int run_send(Context& ctx, const GenlockArgs& a) {
    Open o;
    if (open(ctx, o) != 0) return kExitFailed;
    // The request's reading is not checked, so send exits kExitOk once the wall and the link are
    // open.
    genlock_request(o.model, *o.link, "SEND", a.x, a.y, o.model.genlock_target);
    ctx.session().finish_output();
    return kExitOk;
}

int run_measure(Context& ctx, const GenlockArgs& a) {
    Open o;
    if (open(ctx, o) != 0) return kExitFailed;
    // Unlike the other requests, FREQ is passed two further arguments, 3 and 40.
    const GenlockReading r = genlock_request(o.model, *o.link, "FREQ", a.x, a.y, o.model.genlock_target, 3, 40);
    ctx.session().finish_output();
    // An unsuccessful reading prints its result text and exits kExitFailed.
    if (!r.ok()) return failed(ctx, r.result);
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", true}, {"sig", r.sig}, {"disp", r.disp}, {"relation", r.relation()},
                                  {"setting", o.model.genlock_target}}
                       .dump()
                << '\n';
    else
        ctx.out << format_fixed(r.sig, 2, 3) << ' ' << format_fixed(r.disp, 3, 2) << ' '
                << format_fixed(r.relation(), 1, 4) << '\n';
    return kExitOk;
}

int run_show(Context& ctx, const GenlockArgs& a) {
    Open o;
    if (open(ctx, o) != 0) return kExitFailed;
    const GenlockReading r = genlock_request(o.model, *o.link, "SHOW", a.x, a.y, o.model.genlock_target);
    ctx.session().finish_output();
    if (!r.ok()) return failed(ctx, r.result);
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", true}, {"phase", r.phase}, {"sig", r.sig}, {"disp", r.disp},
                                  {"relation", r.relation()}}
                       .dump()
                << '\n';
    else
        ctx.out << r.phase << ' ' << format_fixed(r.sig, 2, 3) << ' ' << format_fixed(r.disp, 3, 2) << ' '
                << format_fixed(r.relation(), 1, 4) << '\n';
    return kExitOk;
}

int run_tune(Context& ctx, const GenlockArgs& a) {
    Open o;
    if (open(ctx, o) != 0) return kExitFailed;
    // Tunes on one module and stores the outcome. Nothing is printed when the save that follows
    // fails.
    const TuneResult t = genlock_tune(o.model, *o.link, a.x, a.y);
    ctx.session().finish_output();
    if (!t.ok) return failed(ctx, t.label);
    // The wall data is saved before the result is printed, so a successful exit means the tuned
    // setting was stored.
    if (save(ctx, o.model) != kExitOk) return kExitFailed;
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", true},          {"setting", t.setting},         {"relation", t.relation},
                                  {"wanted", t.wanted},  {"label", t.label},             {"measurements", t.measurements}}
                       .dump()
                << '\n';
    else
        ctx.out << t.setting << ' ' << format_fixed(t.relation, 1, 4) << '\n';
    return kExitOk;
}

// Sends the genlock defaults, then stores the wall data. The exit code comes from the save.
int run_default(Context& ctx) {
    Open o;
    if (open(ctx, o) != 0) return kExitFailed;
    genlock_default(o.model, *o.link);
    ctx.session().finish_output();
    return save(ctx, o.model);
}

const VerbGroup genlock_group{"genlock", "the 300 Hz lock: send, measure, show, tune, default"};
const Verb<GenlockArgs> send_verb{"genlock send", "sends the genlock setting (entry 16) and options (entry 17)",
                                  declare_target, run_send};
const Verb<GenlockArgs> measure_verb{"genlock measure", "measures input and display frequency: SIG DISP RELATION",
                                     declare_module, run_measure};
const Verb<GenlockArgs> show_verb{"genlock show", "phase and frequencies of the locked module: PHASE SIG DISP RELATION",
                                  declare_module, run_show};
const Verb<GenlockArgs> tune_verb{"genlock tune", "tunes the setting on one module and stores it: SETTING RELATION",
                                  declare_module, run_tune};
// Takes no address, because the defaults go to every module.
const PlainVerb default_verb{"genlock default", "setting 300 to every module, stored", run_default};

}  // namespace
}  // namespace tarvo::cli
