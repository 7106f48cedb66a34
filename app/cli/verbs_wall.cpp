// wall show | wall set KEY=VALUE...: the wall data file of one wall memory.
#include "cli/cli.h"
#include "cli/printable.h"
#include "cli/wall_loading.h"
#include "core/app_dir.h"
#include "core/settings.h"
#include "platform/qt_settings_store.h"
#include "wall/wall_data.h"
#include "wall/wall_fields.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

namespace tarvo::cli {
namespace {

void show(Context& ctx, const WallModel& model) {
    auto fields = wall_fields(model);
    if (ctx.options.json) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& f : fields) {
            if (f.is_text) object[f.key] = f.text;
            else object[f.key] = f.number;
        }
        // A name may hold bytes of an old code page; they must not stop the output.
        object["gain_factor"] = model.wall.gain_factor;
        object["gamma_bias"] = model.wall.gamma_bias;
        ctx.out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return;
    }
    for (const auto& f : fields) ctx.out << f.key << ' ' << (f.is_text ? printable(f.text) : std::to_string(f.number)) << '\n';
    // The wall-wide gain and gamma lift (not kept in the file; the temperature protection moves them).
    char gain[32];
    std::snprintf(gain, sizeof gain, "%.2f", model.wall.gain_factor);
    ctx.out << "gain_factor " << gain << '\n' << "gamma_bias " << model.wall.gamma_bias << '\n';
}

int run_show(Context& ctx) {
    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    show(ctx, model);
    return kExitOk;
}

struct SetArgs {
    std::vector<std::string> changes;
};

void declare_set(CLI::App& verb, SetArgs& a) {
    verb.add_option("KEY=VALUE", a.changes, "the values to change (keys as wall show prints them)")
        ->required()
        ->type_name("TEXT")
        ->check([](const std::string& text) { return text.find('=') == std::string::npos ? "KEY=VALUE expected, got '" + text + "'" : std::string{}; },
                "", "change");
}

int run_set(Context& ctx, const SetArgs& a) {
    std::vector<std::pair<std::string, std::string>> changes;
    for (const auto& text : a.changes) {
        auto eq = text.find('=');
        changes.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    // Every change is checked on a scratch model first, so a bad one leaves the file alone.
    WallModel scratch;
    for (const auto& [key, value] : changes) {
        std::string error;
        if (set_wall_field(scratch, key, value, error) != 0) return usage_error(ctx, "wall set: " + error);
    }

    WallModel model;
    if (load_wall_model(ctx, model) != 0) return kExitFailed;
    for (const auto& [key, value] : changes) {
        std::string error;
        (void)set_wall_field(model, key, value, error);
    }
    std::string message;
    if (wall_data(model, "S", message) != 0) {
        ctx.err << "tarvo-cli: " << message << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

const VerbGroup wall_group{"wall", "the wall data file of one wall memory: show, set"};
const PlainVerb wall_show_verb{"wall show", "the wall data file as loaded, one key and value a line", run_show};
const Verb<SetArgs> wall_set_verb{"wall set", "changes values as the editors would (clamped) and saves",
                                  declare_set, run_set};

}  // namespace
}  // namespace tarvo::cli
