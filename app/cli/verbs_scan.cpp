// Finding the interface and the modules, and the wall-wide operations that go with them:
// ports, connect, identify, enable-writes, reset, freeze, run.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "firmware/firmware_version.h"
#include "link/connect_scan.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo::cli {
namespace {

// Everything a wall operation needs: the loaded wall, the open link, the connection.
struct WallSession {
    WallModel model;
    ConnectObserver quiet;
    std::unique_ptr<WallConnection> connection;
};

// 0 when the wall is loaded and the port open.
int open_wall(Context& ctx, WallSession& s) {
    if (load_wall_model(ctx, s.model) != 0) return 1;
    Link* link = ctx.link();
    if (!link) return 1;
    s.connection = std::make_unique<WallConnection>(*link, s.model, s.quiet);
    return 0;
}

// As the firmware menu prints it: "12.3", "2H".
std::string version_text(const Cmodule& module) { return firmware_version_text(module.version, module.revision); }

struct ModuleLine {
    int x, y;
    const Cmodule& module;
};

nlohmann::ordered_json module_json(const ModuleLine& m) {
    return {{"x", m.x},
            {"y", m.y},
            {"version", m.module.version},
            {"revision", m.module.revision},
            {"dsp_typ", m.module.dsp_typ},
            {"fv_type", m.module.fv_type},
            {"text", version_text(m.module)}};
}

void print_module(Context& ctx, const ModuleLine& m) {
    ctx.out << m.x << ' ' << m.y << ' ' << m.module.version << ' ' << m.module.revision << ' '
            << m.module.dsp_typ << ' ' << m.module.fv_type << ' ' << version_text(m.module) << '\n';
}

bool parse_xy(Context& ctx, const std::string& xs, const std::string& ys, int& x, int& y) {
    long lx = 0, ly = 0;
    if (!parse_int(xs, 0, ModuleGrid::kColumns - 1, lx) || !parse_int(ys, 0, ModuleGrid::kRows - 1, ly)) {
        usage_error(ctx, "module address X 0..40 and Y 0..30 expected, got " + xs + " " + ys);
        return false;
    }
    x = static_cast<int>(lx);
    y = static_cast<int>(ly);
    return true;
}

int run_ports(Context& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error(ctx, "ports takes no arguments");
    Session& s = ctx.session();
    int port = s.scan_ports();
    if (port == 0) return 1;
    const bool found = s.port_scan.outcome() == PortScan::Outcome::kFound;
    if (ctx.options.json) {
        ctx.out << nlohmann::ordered_json{{"ok", true},
                                          {"port", "COM" + std::to_string(port)},
                                          {"path", s.ports.path_of(port)},
                                          {"found", found}}
                       .dump()
                << '\n';
    } else {
        ctx.out << "COM" << port << ' ' << s.ports.path_of(port) << (found ? " found" : " default") << '\n';
    }
    return 0;
}

int run_connect(Context& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error(ctx, "connect takes no arguments");
    WallSession s;
    if (open_wall(ctx, s) != 0) return 1;
    s.connection->connect_Click();
    ctx.session().finish_output();

    const Cwall& wall = s.model.wall;
    auto list = nlohmann::ordered_json::array();
    int count = 0;
    for (int y = wall.y0; y <= wall.y1(); ++y) {
        for (int x = wall.x0; x <= wall.x1(); ++x) {
            const Cmodule& module = s.model.modules.at(x, y);
            if (!module.present()) continue;
            ++count;
            if (ctx.options.json)
                list.push_back(module_json({x, y, module}));
            else
                print_module(ctx, {x, y, module});
        }
    }
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", true}, {"modules", list}, {"count", count}}.dump() << '\n';
    else
        ctx.out << "modules " << count << '\n';
    return 0;
}

int run_identify(Context& ctx, const std::vector<std::string>& args) {
    int x = 0, y = 0;
    if (args.size() != 2) return usage_error(ctx, "identify needs X Y");
    if (!parse_xy(ctx, args[0], args[1], x, y)) return 2;
    WallSession s;
    if (open_wall(ctx, s) != 0) return 1;
    const int version = s.connection->identify_module(x, y);
    ctx.session().finish_output();
    const Cmodule& module = s.model.modules.at(x, y);
    if (version == 0) {
        if (ctx.options.json) ctx.out << nlohmann::ordered_json{{"ok", false}, {"error", "no answer"}}.dump() << '\n';
        else ctx.err << "tarvo-cli: module " << x << ',' << y << " did not answer\n";
        return 1;
    }
    if (ctx.options.json) {
        auto j = module_json({x, y, module});
        j["ok"] = true;
        ctx.out << j.dump() << '\n';
    } else {
        print_module(ctx, {x, y, module});
    }
    return 0;
}

int run_enable_writes(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "all" && args[0] != "selected"))
        return usage_error(ctx, "enable-writes needs all, or selected X,Y [X,Y ...]");
    const bool all = args[0] == "all";
    if (all && args.size() != 1) return usage_error(ctx, "enable-writes all takes no addresses");
    if (!all && args.size() < 2) return usage_error(ctx, "enable-writes selected needs at least one X,Y");
    std::vector<std::pair<int, int>> chosen;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto comma = args[i].find(',');
        int x = 0, y = 0;
        if (comma == std::string::npos ||
            !parse_xy(ctx, args[i].substr(0, comma), args[i].substr(comma + 1), x, y))
            return comma == std::string::npos ? usage_error(ctx, "X,Y expected, got " + args[i]) : 2;
        chosen.emplace_back(x, y);
    }
    WallSession s;
    if (open_wall(ctx, s) != 0) return 1;
    for (auto [x, y] : chosen) {
        // Only modules inside the wall take part; one outside would silently stay locked.
        if (x >= s.model.wall.Xn || y >= s.model.wall.Yn)
            return usage_error(ctx, "module " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                                        std::to_string(s.model.wall.Xn) + " x " + std::to_string(s.model.wall.Yn) +
                                        " wall");
        s.model.modules.at(x, y).selected = 1;
    }
    if (all) s.connection->enable_wr_all_Click();
    else s.connection->enable_wr_Click();
    ctx.session().finish_output();
    return 0;
}

int run_reset(Context& ctx, const std::vector<std::string>& args) {
    const bool wall = args.size() == 1 && args[0] == "wall";
    const bool module = args.size() == 3 && args[0] == "module";
    if (!wall && !module) return usage_error(ctx, "reset needs wall, or module X Y");
    int x = 0, y = 0;
    if (module && !parse_xy(ctx, args[1], args[2], x, y)) return 2;
    WallSession s;
    if (open_wall(ctx, s) != 0) return 1;
    if (wall) {
        s.connection->m_reset_wall_Click();
    } else {
        s.model.cursor_x = static_cast<std::int16_t>(x);
        s.model.cursor_y = static_cast<std::int16_t>(y);
        s.connection->m_reset_module_Click();
    }
    ctx.session().finish_output();
    return 0;
}

template <void (WallConnection::*Action)()>
int run_wall_action(Context& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error(ctx, "this verb takes no arguments");
    WallSession s;
    if (open_wall(ctx, s) != 0) return 1;
    (s.connection.get()->*Action)();
    ctx.session().finish_output();
    return 0;
}

const VerbRegistrar ports_verb{"ports", "ports", run_ports};
const VerbRegistrar connect_verb{"connect", "connect", run_connect};
const VerbRegistrar identify_verb{"identify", "identify X Y", run_identify};
const VerbRegistrar enable_verb{"enable-writes", "enable-writes all | enable-writes selected X,Y [X,Y ...]",
                                run_enable_writes};
const VerbRegistrar reset_verb{"reset", "reset wall | reset module X Y", run_reset};
const VerbRegistrar freeze_verb{"freeze", "freeze", run_wall_action<&WallConnection::freeze_Click>};
const VerbRegistrar run_verb{"run", "run", run_wall_action<&WallConnection::run_Click>};

}  // namespace
}  // namespace tarvo::cli
