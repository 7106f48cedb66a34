// Finding the interface and the modules, and the wall-wide operations that go with them:
// ports, connect, identify, enable-writes, reset, freeze, run.
#include "cli/cli.h"
#include "cli/module_lines.h"
#include "cli/printable.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "link/connect_scan.h"
#include "platform/serial_devices.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo::cli {
namespace {

// Everything a wall operation needs: the loaded wall, the open link, the connection.
struct WallSession {
    // Filled by load_wall_model.
    WallModel model;
    ConnectObserver quiet;
    // Created only after the wall loaded and a link was obtained; declared last, so it is
    // destroyed before the model and observer its constructor was given.
    std::unique_ptr<WallConnection> connection;
};

// 0 when the wall is loaded and the port open.
int open_wall(Context& ctx, WallSession& s) {
    // The link is requested only once the wall data has loaded.
    if (load_wall_model(ctx, s.model) != 0) return 1;
    Link* link = ctx.link();
    if (!link) return 1;
    s.connection = std::make_unique<WallConnection>(*link, s.model, s.quiet);
    return 0;
}

struct PortsArgs {
    bool list = false;
};

void declare_ports(CLI::App& verb, PortsArgs& a) {
    verb.add_flag("--list", a.list, "list the machine's serial devices with their COM names instead of scanning");
}

// Joins numbers as "COM3 COM7": the first gets no leading space because text is still empty. An
// empty list gives an empty string.
std::string com_names(const std::vector<int>& numbers) {
    std::string text;
    for (const int n : numbers) text += (text.empty() ? "COM" : " COM") + std::to_string(n);
    return text;
}

// The machine's serial devices and where COM1..COM4 lead; nothing is opened.
int list_ports(Context& ctx) {
    Session& s = ctx.session();
    std::vector<SerialDevice> devices = list_serial_devices();
    // The numbers returned here are later printed with their configured path as not a serial
    // device of this machine.
    const std::vector<int> elsewhere = map_com_names(devices, [&](int n) { return s.ports.path_of(n); });
    if (ctx.options.json) {
        // ordered_json keeps the keys in insertion order, so the object reads ok, devices, other.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SerialDevice& d : devices)
            list.push_back({{"path", d.path}, {"by_id", d.aliases}, {"com", d.com}});
        nlohmann::ordered_json other = nlohmann::ordered_json::array();
        for (const int n : elsewhere) other.push_back({{"com", n}, {"path", s.ports.path_of(n)}});
        ctx.out << nlohmann::ordered_json{{"ok", true}, {"devices", list}, {"other", other}}.dump() << '\n';
        return kExitOk;
    }
    // The note on an empty device list does not end the output; the COM lines of elsewhere still
    // follow.
    if (devices.empty()) ctx.out << "no serial devices (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*)\n";
    for (const SerialDevice& d : devices) {
        ctx.out << printable(d.path);
        if (!d.com.empty()) ctx.out << ' ' << com_names(d.com);
        for (const std::string& alias : d.aliases) ctx.out << ' ' << printable(alias);
        ctx.out << '\n';
    }
    for (const int n : elsewhere)
        ctx.out << "COM" << n << ' ' << printable(s.ports.path_of(n)) << " (not a serial device of this machine)\n";
    return kExitOk;
}

int run_ports(Context& ctx, const PortsArgs& args) {
    if (args.list) return list_ports(ctx);
    Session& s = ctx.session();
    // A port of 0 counts as failure; otherwise found reports whether the scan's outcome was
    // kFound, printed as "found", else "default".
    int port = s.scan_ports();
    if (port == 0) return kExitFailed;
    const bool found = s.port_scan.outcome() == PortScan::Outcome::kFound;
    if (ctx.options.json) {
        ctx.out << nlohmann::ordered_json{{"ok", true},
                                          {"port", "COM" + std::to_string(port)},
                                          {"path", s.ports.path_of(port)},
                                          {"found", found}}
                       .dump()
                << '\n';
    } else {
        ctx.out << "COM" << port << ' ' << printable(s.ports.path_of(port)) << (found ? " found" : " default") << '\n';
    }
    return kExitOk;
}

int run_connect(Context& ctx) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    // The present modules are printed from the model after the connect scan has run on it.
    s.connection->connect_Click();
    ctx.session().finish_output();

    print_present_modules(ctx, s.model);
    return kExitOk;
}

struct ModuleArgs {
    int x = 0, y = 0;
};

void declare_module(CLI::App& verb, ModuleArgs& a) { add_module_address(verb, a.x, a.y); }

int run_identify(Context& ctx, const ModuleArgs& a) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    // A returned version of 0 means no answer; the printed module data comes from the model entry,
    // not from this return value.
    const int version = s.connection->identify_module(a.x, a.y);
    ctx.session().finish_output();
    const Cmodule& module = s.model.modules.at(a.x, a.y);
    if (version == 0) {
        if (ctx.options.json) ctx.out << nlohmann::ordered_json{{"ok", false}, {"error", "no answer"}}.dump() << '\n';
        else ctx.err << "tarvo-cli: module " << a.x << ',' << a.y << " did not answer\n";
        return kExitFailed;
    }
    if (ctx.options.json) {
        auto j = module_json(a.x, a.y, module);
        // The "ok" key is added to the module's own object rather than wrapping it.
        j["ok"] = true;
        ctx.out << j.dump() << '\n';
    } else {
        print_module_line(ctx.out, a.x, a.y, module);
    }
    return kExitOk;
}

int run_enable_all(Context& ctx) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    s.connection->enable_wr_all_Click();
    ctx.session().finish_output();
    return kExitOk;
}

struct SelectedArgs {
    std::vector<std::string> pairs;
};

void declare_selected(CLI::App& verb, SelectedArgs& a) {
    // Required, at least one, and each entry must pass the module_pair check before
    // run_enable_selected sees it.
    verb.add_option("MODULES", a.pairs, "the modules that act on writes, each as X,Y")
        ->required()
        ->check(module_pair())
        ->type_name("X,Y");
}

int run_enable_selected(Context& ctx, const SelectedArgs& a) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    // Every pair is checked against Xn and Yn before it is marked: on an 8 x 4 wall, "8,0" is
    // refused since columns run 0 to 7. A refusal returns before enable_wr_Click, so nothing is
    // sent.
    for (const auto& text : a.pairs) {
        auto [x, y] = parse_module_pair(text);
        // Only modules inside the wall take part; one outside would silently stay locked.
        if (x >= s.model.wall.Xn || y >= s.model.wall.Yn)
            return usage_error(ctx, "module " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                                        std::to_string(s.model.wall.Xn) + " x " + std::to_string(s.model.wall.Yn) +
                                        " wall");
        // Marks the module in the model that enable_wr_Click is then run against.
        s.model.modules.at(x, y).selected = 1;
    }
    s.connection->enable_wr_Click();
    ctx.session().finish_output();
    return kExitOk;
}

int run_reset_module(Context& ctx, const ModuleArgs& a) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    // m_reset_module_Click takes no module argument, so the target reaches it through the model's
    // cursor, narrowed to 16 bits.
    s.model.cursor_x = static_cast<std::int16_t>(a.x);
    s.model.cursor_y = static_cast<std::int16_t>(a.y);
    s.connection->m_reset_module_Click();
    ctx.session().finish_output();
    return kExitOk;
}

// One body for the parameterless wall-wide actions; the member function pointer is a template
// argument, so each verb gets its own instantiation, e.g.
// run_wall_action<&WallConnection::freeze_Click>.
template <void (WallConnection::*Action)()>
int run_wall_action(Context& ctx) {
    WallSession s;
    if (open_wall(ctx, s) != 0) return kExitFailed;
    (s.connection.get()->*Action)();
    ctx.session().finish_output();
    return kExitOk;
}

const Verb<PortsArgs> ports_verb{"ports", "the port scan: the interface's port, else the lowest that opens",
                                 declare_ports, run_ports};
const PlainVerb connect_verb{"connect", "the connect scan over the wall rectangle of the wall data", run_connect};
const Verb<ModuleArgs> identify_verb{"identify", "re-identifies one module", declare_module, run_identify};
// The verbs named with a space pair with the group whose name is their first word.
const VerbGroup enable_group{"enable-writes", "which modules act on writes: all, or selected ones"};
const PlainVerb enable_all_verb{"enable-writes all", "every module accepts writes again", run_enable_all};
const Verb<SelectedArgs> enable_selected_verb{"enable-writes selected",
                                              "only the listed modules act on writes, broadcasts included",
                                              declare_selected, run_enable_selected};
const VerbGroup reset_group{"reset", "restarts the modules: the wall, or one module"};
const PlainVerb reset_wall_verb{"reset wall", "restarts every module",
                                run_wall_action<&WallConnection::m_reset_wall_Click>};
const Verb<ModuleArgs> reset_module_verb{"reset module", "restarts one module", declare_module, run_reset_module};
const PlainVerb freeze_verb{"freeze", "stops the picture on every module", run_wall_action<&WallConnection::freeze_Click>};
const PlainVerb run_verb{"run", "restarts the picture on every module", run_wall_action<&WallConnection::run_Click>};

}  // namespace
}  // namespace tarvo::cli
