/*
 * Loads the wall data for the console verbs in three stages: enter the app directory, choose the
 * wall memory from --wall or the stored setting, then read that memory's wall data into the model.
 * Each stage's error goes to the error stream with the "tarvo-cli:" prefix, and a directory
 * failure stops before any memory is chosen or loaded.
 */
#include "cli/wall_loading.h"

#include "core/app_dir.h"
#include "core/settings.h"
#include "platform/qt_settings_store.h"
#include "wall/wall_data.h"

#include <ostream>

namespace tarvo::cli {
namespace {

// --wall N, else the "Wall" setting (anything but one digit means memory 1, with a note).
int chosen_memory(Context& ctx) {
    if (ctx.options.wall >= 0) return ctx.options.wall;
    QtSettingsStore store;
    std::string value = "1";
    std::string problem;
    if (wall_setting(store, "G", value, &problem) != 0) ctx.err << "tarvo-cli: " << problem << '\n';
    return value[0] - '0';
}

}  // namespace

int load_wall_model(Context& ctx, WallModel& model) {
    std::string error;
    if (enter_app_dir(ctx.options.dir, error) != 0) {
        ctx.err << "tarvo-cli: " << error << '\n';
        return 1;
    }
    model.wall_memory = chosen_memory(ctx);
    std::string message;
    int result = wall_data(model, "G", message);
    if (!message.empty()) ctx.err << "tarvo-cli: " << message << '\n';
    return result;
}

}  // namespace tarvo::cli
