// Module addresses: back to the DIP switches, shown on the LEDs, split by the wall size,
// and the move of one module to another grid position.
#include "cli/cli.h"
#include "cli/module_lines.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "link/connect_scan.h"
#include "wall/wall_addressing.h"
#include "wall/wall_data.h"

#include <memory>
#include <ostream>

namespace tarvo::cli {
namespace {

// Positions a wall can show: columns 0..39, rows 0..29.
constexpr Range kWallColumn{0, 39};
constexpr Range kWallRow{0, 29};

// Members are destroyed in reverse order, so `connection`, which holds references to `model` and
// `quiet`, goes first and never outlives them.
struct AddressSession {
    WallModel model;
    ConnectObserver quiet;
    std::unique_ptr<WallConnection> connection;
    Link* link = nullptr;
};

// Loads the wall model before touching the port, so a bad wall file fails without opening a link.
// Neither failure prints anything here because `load_wall_model` and `ctx.link()` report their
// own. A return of 0 guarantees that `link` and `connection` are both set.
int open_session(Context& ctx, AddressSession& s) {
    if (load_wall_model(ctx, s.model) != 0) return 1;
    s.link = ctx.link();
    if (!s.link) return 1;
    s.connection = std::make_unique<WallConnection>(*s.link, s.model, s.quiet);
    return 0;
}

int run_dip_all(Context& ctx) {
    AddressSession s;
    if (open_session(ctx, s) != 0) return kExitFailed;
    // Nothing is scanned first; the command goes straight onto the link.
    address_dip_all(*s.link);
    // Waits until the handed frame has reached the port, so the process does not exit with it
    // still queued.
    ctx.session().finish_output();
    return kExitOk;
}

struct PositionArgs {
    int x = 0, y = 0;
};

// Uses the wall-position ranges, not the module-grid ones: "40" for X is refused by the parser as
// "40 is out of range 0..39".
void declare_position(CLI::App& verb, PositionArgs& a) {
    add_number(verb, "X", a.x, kWallColumn, "module column");
    add_number(verb, "Y", a.y, kWallRow, "module row");
}

int run_dip(Context& ctx, const PositionArgs& a) {
    AddressSession s;
    if (open_session(ctx, s) != 0) return kExitFailed;
    address_dip(*s.link, a.x, a.y);
    ctx.session().finish_output();
    return kExitOk;
}

int run_show(Context& ctx) {
    AddressSession s;
    if (open_session(ctx, s) != 0) return kExitFailed;
    // The picture is frozen before the addresses are shown, the order the verb's summary
    // describes.
    s.connection->freeze_Click();
    show_addresses(*s.link);
    ctx.session().finish_output();
    return kExitOk;
}

// Returns 0 when `wall_data` accepts "S"; otherwise prints its message and returns 1.
int save_origin(Context& ctx, WallModel& model) {
    std::string message;
    if (wall_data(model, "S", message) == 0) return 0;
    ctx.err << "tarvo-cli: " << message << '\n';
    return 1;
}

int run_split(Context& ctx) {
    AddressSession s;
    if (open_session(ctx, s) != 0) return kExitFailed;
    // The split starts from the model's stored cursor position.
    split_addresses(*s.link, s.model, s.model.cursor_x, s.model.cursor_y);
    // A failed save does not stop the connect scan or the listing. It only turns the exit code
    // into 1.
    const int saved = save_origin(ctx, s.model);
    s.connection->connect_Click();
    ctx.session().finish_output();
    print_present_modules(ctx, s.model);
    return saved == 0 ? kExitOk : kExitFailed;
}

struct MoveArgs {
    int x = 0, y = 0, tx = 0, ty = 0;
};

void declare_move(CLI::App& verb, MoveArgs& a) {
    add_number(verb, "X", a.x, kWallColumn, "column of the module to move");
    add_number(verb, "Y", a.y, kWallRow, "row of the module to move");
    add_number(verb, "TX", a.tx, kWallColumn, "its new column");
    add_number(verb, "TY", a.ty, kWallRow, "its new row");
}

int run_move(Context& ctx, const MoveArgs& a) {
    AddressSession s;
    if (open_session(ctx, s) != 0) return kExitFailed;
    // The scan tells which positions hold a module.
    s.connection->connect_Click();
    // `move_module` takes its source module from the model's cursor. Values up to 39 and 29 fit in
    // `int16_t`.
    s.model.cursor_x = static_cast<std::int16_t>(a.x);
    s.model.cursor_y = static_cast<std::int16_t>(a.y);
    const MoveResult result = move_module(*s.link, s.model, a.tx, a.ty);
    ctx.session().finish_output();
    if (result != MoveResult::kMoved) {
        const std::string reason = move_refusal(result, a.x, a.y, a.tx, a.ty);
        // Under --json the refusal goes to standard output as `ok: false`; otherwise it goes to
        // standard error.
        if (ctx.options.json)
            ctx.out << nlohmann::ordered_json{{"ok", false}, {"error", reason}}.dump() << '\n';
        else
            ctx.err << "tarvo-cli: " << reason << '\n';
        return kExitFailed;
    }
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", true}, {"x", a.tx}, {"y", a.ty}}.dump() << '\n';
    else
        ctx.out << a.x << ' ' << a.y << " -> " << a.tx << ' ' << a.ty << '\n';
    return kExitOk;
}

// These objects register their verbs during static initialisation, before `main`. "move" is a
// top-level verb, not part of the "address" group.
const VerbGroup address_group{"address", "module addresses: DIP switches, show, split"};
const PlainVerb dip_all_verb{"address dip-all", "every module takes its DIP-switch address again", run_dip_all};
const Verb<PositionArgs> dip_verb{"address dip", "the module at X Y takes its DIP-switch address again",
                                  declare_position, run_dip};
const PlainVerb show_verb{"address show", "freezes the picture; every module shows its address", run_show};
const PlainVerb split_verb{"address split",
                           "addresses computed from the wall size (origin set to 0,0), then the connect scan",
                           run_split};
const Verb<MoveArgs> move_verb{"move", "moves the module at X Y to the empty position TX TY (re-addresses it)",
                               declare_move, run_move};

}  // namespace
}  // namespace tarvo::cli
