// wall show | wall set KEY=VALUE...: the wall data file of one wall memory.
#include "cli/cli.h"
#include "cli/wall_loading.h"
#include "core/app_dir.h"
#include "core/settings.h"
#include "platform/qt_settings_store.h"
#include "wall/wall_data.h"
#include "wall/wall_fields.h"

#include <nlohmann/json.hpp>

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
        ctx.out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return;
    }
    for (const auto& f : fields) ctx.out << f.key << ' ' << (f.is_text ? f.text : std::to_string(f.number)) << '\n';
}

int run_wall(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "show" && args[0] != "set"))
        return usage_error(ctx, "wall needs show or set KEY=VALUE...");
    const bool setting = args[0] == "set";
    if (!setting && args.size() > 1) return usage_error(ctx, "wall show takes no arguments");
    if (setting && args.size() < 2) return usage_error(ctx, "wall set needs at least one KEY=VALUE");

    std::vector<std::pair<std::string, std::string>> changes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        auto eq = args[i].find('=');
        if (eq == std::string::npos) return usage_error(ctx, "wall set takes KEY=VALUE, not \"" + args[i] + "\"");
        changes.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
    // Every change is checked on a scratch model first, so a bad one leaves the file alone.
    WallModel scratch;
    for (const auto& [key, value] : changes) {
        std::string error;
        if (set_wall_field(scratch, key, value, error) != 0) return usage_error(ctx, error);
    }

    WallModel model;
    if (load_wall_model(ctx, model) != 0) return 1;
    if (!setting) {
        show(ctx, model);
        return 0;
    }
    for (const auto& [key, value] : changes) {
        std::string error;
        (void)set_wall_field(model, key, value, error);
    }
    std::string message;
    if (wall_data(model, "S", message) != 0) {
        ctx.err << "tarvo-cli: " << message << '\n';
        return 1;
    }
    return 0;
}

const VerbRegistrar wall_verb{"wall", "wall show | wall set KEY=VALUE...", run_wall};

}  // namespace
}  // namespace tarvo::cli
