// Climate: temps, fan, protect step, sensor read, dimmer step.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "climate/climate_loop.h"
#include "climate/fan_control.h"
#include "climate/number_text.h"
#include "link/connect_scan.h"
#include "platform/light_sensor_board.h"
#include "wall/levels.h"
#include "wall/wall_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <ostream>

namespace tarvo::cli {
namespace {

// Fan modes 0..2, in the order the MODE help text lists them.
constexpr Range kFanMode{0, 2};
// Bounds the step counts of both protect --count and dimmer --count.
constexpr Range kStepCount{1, 100000};

// The loaded wall on an open link, with the modules the connect scan found.
struct ClimateWall {
    // connection is built over link, model and quiet from this same struct, so a ClimateWall stays
    // where it was created.
    WallModel model;
    ConnectObserver quiet;
    std::unique_ptr<WallConnection> connection;
    Link* link = nullptr;
};

// Returns 1 when the wall cannot be loaded or no link opens. Otherwise it runs connect_Click's
// scan, whose outcome is not checked here.
int open_and_scan(Context& ctx, ClimateWall& w) {
    if (load_wall_model(ctx, w.model) != 0) return 1;
    w.link = ctx.link();
    if (!w.link) return 1;
    w.connection = std::make_unique<WallConnection>(*w.link, w.model, w.quiet);
    w.connection->connect_Click();
    return 0;
}

// Stores the model with wall_data's "S" mode. A failure puts wall_data's message on ctx.err and
// returns 1.
int save(Context& ctx, WallModel& model) {
    std::string message;
    if (wall_data(model, "S", message) == 0) return 0;
    ctx.err << "tarvo-cli: " << message << '\n';
    return 1;
}

// The wall's new brightness to the modules, as the main loop serves its requests: gamma
// tables when they changed since `levels` last sent them, then the colour bytes.
void send_brightness(WallLevels& levels) {
    levels.recompute_gamma();
    levels.send_gamma("SAVE");
}

std::string degrees(std::optional<std::int16_t> half_degrees) {
    return half_degrees ? format_fixed(*half_degrees / 2.0, 1, 1) : "??";
}

nlohmann::json degrees_json(std::optional<std::int16_t> half_degrees) {
    return half_degrees ? nlohmann::json(*half_degrees / 2.0) : nlohmann::json(nullptr);
}

// ---- temps

struct TempsArgs {};

// The connect scan runs first, then every module's temperatures are read. Only present modules
// inside the wall rectangle are listed, row by row.
int run_temps(Context& ctx) {
    ClimateWall w;
    if (open_and_scan(ctx, w) != 0) return kExitFailed;
    read_all_temperatures(w.model, *w.link);
    ctx.session().finish_output();

    int answered = 0;
    auto list = nlohmann::json::array();
    const Cwall& wall = w.model.wall;
    for (int y = wall.y0; y <= wall.y1(); ++y) {
        for (int x = wall.x0; x <= wall.x1(); ++x) {
            const Cmodule& m = w.model.modules.at(x, y);
            if (!m.present()) continue;
            std::optional<std::int16_t> board, led_min, led_max;
            if (Cwall::check_temp(m.temperature)) board = m.temperature;
            // Only LED readings that check_temp accepts enter min and max. value_or(t) seeds both
            // with the first valid reading. For example, 60, an invalid value and 58 give min 58
            // and max 60, printed as 29.0 and 30.0.
            for (int i = 0; i < 16; ++i) {
                const std::int16_t t = m.temp_led(i);
                if (!Cwall::check_temp(t)) continue;
                led_min = std::min(led_min.value_or(t), t);
                led_max = std::max(led_max.value_or(t), t);
            }
            if (board || led_min) ++answered;
            if (ctx.options.json)
                list.push_back({{"x", x}, {"y", y}, {"board", degrees_json(board)}, {"led_min", degrees_json(led_min)},
                                {"led_max", degrees_json(led_max)}});
            else
                ctx.out << x << ' ' << y << ' ' << degrees(board) << ' ' << degrees(led_min) << ' ' << degrees(led_max)
                        << '\n';
        }
    }
    // The JSON is written before the answered check, so a JSON reader still gets "ok": false when
    // nothing answered.
    if (ctx.options.json) ctx.out << nlohmann::json{{"ok", answered > 0}, {"modules", list}}.dump() << '\n';
    if (answered == 0) {
        ctx.err << "tarvo-cli: no module answered a temperature request (only firmware above 72 does)\n";
        return kExitFailed;
    }
    return kExitOk;
}

// ---- fan

struct FanArgs {
    int mode = 0;
};

void declare_fan(CLI::App& verb, FanArgs& a) {
    add_number(verb, "MODE", a.mode, kFanMode, "0 \"40grd\", 1 \"Automatic\", 2 \"Constant\"");
}

int run_fan(Context& ctx, const FanArgs& a) {
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    // fan_mode_select works over the link. save then stores the model, and the exit code depends
    // on that save.
    fan_mode_select(model, *link, a.mode);
    ctx.session().finish_output();
    return save(ctx, model) == 0 ? kExitOk : kExitFailed;
}

// ---- protect step

struct ProtectArgs {
    int count = 1;
};

void declare_protect(CLI::App& verb, ProtectArgs& a) {
    add_number_option(verb, "--count", a.count, kStepCount, "protection steps to run");
}

int run_protect(Context& ctx, const ProtectArgs& a) {
    ClimateWall w;
    if (open_and_scan(ctx, w) != 0) return kExitFailed;
    read_all_temperatures(w.model, *w.link);
    // Asked for by name: the steps run whatever the temperature window's switch says.
    w.model.temp_control_enabled = true;
    std::int16_t level = 0, gamma = 0;
    WallLevels levels(*w.link, w.model);
    auto steps = nlohmann::json::array();
    for (int i = 0; i < a.count; ++i) {
        const ProtectionStep step = temperature_protection(w.model, RequestFlags{level, gamma});
        // The gamma tables and colour bytes are sent only when a step changed the gain or the
        // bias.
        if (step.gain_changed || step.bias_changed) send_brightness(levels);
        // Each step prints the gain factor and bias as they stand after that step.
        if (ctx.options.json)
            steps.push_back({{"gain", w.model.wall.gain_factor}, {"bias", w.model.wall.gamma_bias}});
        else
            ctx.out << gain_text(w.model.wall.gain_factor) << ' ' << w.model.wall.gamma_bias << '\n';
    }
    ctx.session().finish_output();
    if (ctx.options.json) {
        // The highest and lowest readings appear only in the JSON output.
        const auto hot = highest_reading(w.model.wall), cold = lowest_reading(w.model.wall);
        ctx.out << nlohmann::json{{"ok", true}, {"highest", degrees_json(hot)}, {"lowest", degrees_json(cold)},
                                  {"steps", steps}}
                       .dump()
                << '\n';
    }
    return kExitOk;
}

// ---- sensor read

int run_sensor_read(Context& ctx) {
    const std::string path = light_sensor_socket_path();
    if (path.empty()) {
        ctx.err << "tarvo-cli: no light sensor: set CBW32_DEVICE to the sensor socket\n";
        return kExitFailed;
    }
    SocketLightSensorBoard board(path);
    DimmerState state;
    AnalogReading r;
    std::int32_t index = 0;
    // acquire_analog fills r and index, and any nonzero code counts as no answer.
    const int code = acquire_analog(board, state, r, index);
    if (code != 0) {
        ctx.err << "tarvo-cli: the light sensor at " << path << " does not answer (code " << code << ")\n";
        return kExitFailed;
    }
    if (ctx.options.json)
        ctx.out << nlohmann::json{{"ok", true}, {"red", r.red}, {"green", r.green}, {"blue", r.blue},
                                  {"fourth", r.fourth}, {"index", index}}
                       .dump()
                << '\n';
    else
        ctx.out << r.red << ' ' << r.green << ' ' << r.blue << ' ' << r.fourth << ' ' << index << '\n';
    return kExitOk;
}

// ---- dimmer step

struct DimmerArgs {
    // --mode defaults to usb, --count to one step, and an empty --time means now.
    std::string mode = "usb";
    int count = 1;
    std::string time;
};

void declare_dimmer(CLI::App& verb, DimmerArgs& a) {
    verb.add_option("--mode", a.mode, "usb: the light sensor; clock: the time of day")
        ->check(CLI::IsMember({"usb", "clock"}))
        ->capture_default_str();
    add_number_option(verb, "--count", a.count, kStepCount, "dimmer steps to run");
    verb.add_option("--time", a.time, "clock mode: the time of day HH:MM (default: now)")
        ->check([](const std::string& t) {
            long h = 0, m = 0;
            const auto colon = t.find(':');
            if (colon == std::string::npos || !parse_number(t.substr(0, colon), {0, 23}, h) ||
                !parse_number(t.substr(colon + 1), {0, 59}, m))
                return std::string("HH:MM expected, got '" + t + "'");
            return std::string{};
        });
}

int run_dimmer(Context& ctx, const DimmerArgs& a) {
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    int now = local_minutes_now();
    if (!a.time.empty()) {
        const auto colon = a.time.find(':');
        // The check already accepted the text, so the stoi calls parse plain numbers. For example,
        // "13:45" gives 13*60+45 = 825 minutes.
        now = std::stoi(a.time.substr(0, colon)) * 60 + std::stoi(a.time.substr(colon + 1));
    }
    std::unique_ptr<SocketLightSensorBoard> board;
    // Only usb mode needs the sensor socket, so clock mode runs without CBW32_DEVICE.
    if (a.mode == "usb") {
        const std::string path = light_sensor_socket_path();
        if (path.empty()) {
            ctx.err << "tarvo-cli: no light sensor: set CBW32_DEVICE to the sensor socket\n";
            return kExitFailed;
        }
        board = std::make_unique<SocketLightSensorBoard>(path);
    }
    // Every step forms levels here; the program's loop forms them every tenth.
    constexpr int kEveryStep = 0;
    DimmerState state;
    auto steps = nlohmann::json::array();
    bool formed = false;
    for (int i = 0; i < a.count; ++i) {
        const DimmerOutcome o = a.mode == "usb"
                                    ? dimmer_step(state, model.dimmer_para, board.get(), kEveryStep, "USB", false)
                                    : clock_dimmer_step(state, model.dimmer_para, kEveryStep, now);
        // A step that did not run ends the verb, even after earlier steps succeeded.
        if (!o.ran) {
            ctx.err << "tarvo-cli: the light sensor does not answer\n";
            return kExitFailed;
        }
        // formed stays true once any step formed levels. Only the levels left in state after the
        // last step are applied.
        formed = formed || o.levels_formed;
        if (ctx.options.json)
            steps.push_back({{"dimmer_val", state.dimmer_val},
                             {"levels", state.levels},
                             {"smoothed", state.smoothed},
                             {"limited", state.limited}});
        else
            ctx.out << state.dimmer_val << '\n';
    }
    std::int16_t level = 0, gamma = 0;
    // The && skips apply_dimmer_levels when no step formed levels. The link is opened, the model
    // saved and the brightness sent only when the levels changed the model.
    const bool changed = formed && apply_dimmer_levels(model, state.levels, RequestFlags{level, gamma});
    if (changed) {
        Link* link = ctx.link();
        if (!link) return kExitFailed;
        if (save(ctx, model) != 0) return kExitFailed;
        WallLevels levels(*link, model);
        send_brightness(levels);
        ctx.session().finish_output();
    }
    // The model's values are read after any apply. The JSON colour levels are the three values
    // that begin at level_red.
    const auto& v = model.values;
    if (ctx.options.json) {
        ctx.out << nlohmann::json{{"ok", true},
                                  {"steps", steps},
                                  {"levels", state.levels},
                                  {"master", v[value_index::master_brightness].value()},
                                  {"colour_levels",
                                   {v[value_index::level_red].value(), v[value_index::level_red + 1].value(),
                                    v[value_index::level_red + 2].value()}},
                                  {"sent", changed}}
                       .dump()
                << '\n';
    } else {
        ctx.out << "levels " << state.levels[0] << ' ' << state.levels[1] << ' ' << state.levels[2] << '\n';
    }
    return kExitOk;
}

const PlainVerb temps_verb{"temps", "reads the temperatures of every present module: X Y BOARD LED_MIN LED_MAX",
                           run_temps};
const Verb<FanArgs> fan_verb{"fan", "sends the fan mode to all modules and stores it", declare_fan, run_fan};
const VerbGroup protect_group{"protect", "the PC's hot and cold protection: step"};
const Verb<ProtectArgs> protect_verb{"protect step",
                                     "reads the temperatures, runs protection steps, prints gain and bias",
                                     declare_protect, run_protect};
const VerbGroup sensor_group{"sensor", "the ambient light sensor: read"};
const PlainVerb sensor_verb{"sensor read", "one reading of the light sensor: R G B FOURTH INDEX", run_sensor_read};
const VerbGroup dimmer_group{"dimmer", "the ambient light dimmer: step"};
const Verb<DimmerArgs> dimmer_verb{"dimmer step", "runs dimmer steps, prints their text and the levels, sends them",
                                   declare_dimmer, run_dimmer};

}  // namespace
}  // namespace tarvo::cli
