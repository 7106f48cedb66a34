/*
 * Sends the service window's settings to every module through the all-modules address, with each
 * send waiting for its reply. send_test_state puts the wall into a known state step by step.
 * reset_wall walks the present modules of the grid, first to set the shown level set to full for
 * each colour and then to reset each board's pixel correction. It reports its progress to the host
 * and can stop early.
 */
#include "service/service_switches.h"

#include "link/commands.h"
#include "link/link.h"
#include "pixeladjust/pixel_service.h"
#include "pixeladjust/pixel_tables.h"
#include "wall/levels.h"
#include "wall/wall_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

constexpr int kPictureH = 160;
constexpr int kPictureV = 34;
constexpr std::int32_t kFactoryRedLevel = 780;  // 1024 x 0.762, as the modules keep it
constexpr double kLevelSendPauseMs = 20;

// Sends as many values as the span holds.
void to_all(Link& link, int command, int reg, std::span<const std::int16_t> values) {
    link.send_bytes(kAllModulesX, kAllModulesY, command, reg, static_cast<int>(values.size()), values, "WAIT", 0);
}

}  // namespace

void send_colour_order(Link& link, bool bgr) {
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kColourOrder, bgr ? 1 : 0, "WAIT");
}

void send_hide_pixel_adjust(Link& link, bool hide) {
    const std::array<std::int16_t, 1> value{static_cast<std::int16_t>(hide ? 1 : 0)};
    to_all(link, cmd::kControl, cmd0::kPixelAdjust, value);
}

void send_test_state(Link& link, WallModel& model, const std::function<void()>& request_picture_position) {
    link.status().show_status("Default values  ", "C");
    const std::array<std::int16_t, 2> off{0, 0}, on{1, 1};
    // Connect mode goes off before the defaults are written, and it is switched on again only
    // around the identification reads below.
    to_all(link, cmd::kControl, cmd0::kConnectMode, off);
    const std::array<std::int32_t, 3> factory{kFactoryRedLevel, WallLevels::kFullLevel, WallLevels::kFullLevel};
    const std::array<std::int32_t, 3> full{WallLevels::kFullLevel, WallLevels::kFullLevel, WallLevels::kFullLevel};
    link.send_words(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kColourCorrection, 3, factory, "WAIT");
    link.send_words(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kLevelDefaults, 3, full, "WAIT");

    // The model's entries are set first, so the picture-position request sends 160 and 34.
    model.values[value_index::picture_h].set_value(kPictureH);
    model.values[value_index::picture_v].set_value(kPictureV);
    if (request_picture_position) request_picture_position();

    link.send_byte(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kAddress, 0, "WAIT");
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
    to_all(link, cmd::kControl, cmd0::kConnectMode, on);

    // The identification of the current module and of the selected one; only the traffic
    // matters (the modules leave their connect mode on a read).
    std::array<std::int16_t, 6> ignored{};
    link.read_bytes(model.cursor_x, model.cursor_y, cmd::kParameter, cmd1::kDspId, 6, ignored, 0, 5);
    link.read_bytes(kSelectedModuleX, kSelectedModuleY, cmd::kParameter, cmd1::kDspId, 6, ignored, 0, 5);

    to_all(link, cmd::kControl, cmd0::kConnectMode, off);
}

WallResetResult reset_wall(Link& link, WallLevels& levels, WallModel& model, PixelService& pixels,
                           bool levels_enabled) {
    // With level editing off or no module at the cursor, nothing is sent.
    if (!levels_enabled || !model.modules.at(model.cursor_x, model.cursor_y).present())
        return WallResetResult::kNotAllowed;
    std::vector<std::pair<int, int>> present;
    for (int y = 0; y < kPixelGrid; ++y)
        for (int x = 0; x < kPixelGrid; ++x)
            if (model.modules.at(x, y).present()) present.emplace_back(x, y);

    Host& host = link.timing().host();
    const std::string what = "Wall reset";
    // Counts one step for each module and colour plus one step for each board reset. With 5
    // present modules and a kColours of 3, that gives 5 × 4 = 20 steps.
    const int total = static_cast<int>(present.size()) * (kColours + 1);
    int done = 0;
    host.progress(what, done, total);
    // The set is read once, so every module gets the same set even if the shown set changes during
    // the run.
    const int set = levels.shown_set;
    // Colour is the outer loop, so one colour reaches all modules before the next colour starts.
    for (int colour = 0; colour < kColours; ++colour) {
        for (auto [x, y] : present) {
            model.modules.at(x, y).set_mul(set, colour, WallLevels::kFullLevel);
            levels.transfer_level_set(x, y, set, "S");
            // This pause spaces the level transfers out.
            link.timing().wait_ms(kLevelSendPauseMs);
            host.progress(what, ++done, total);
            // Cancel is checked after every send. The modules already sent keep their new level.
            if (host.cancel_requested()) {
                host.progress_end();
                return WallResetResult::kAborted;
            }
        }
    }
    for (auto [x, y] : present) {
        // A non-zero result from the board reset ends the run. The boards reset before it stay
        // reset.
        if (pixels.reset_board(x, y) != 0) {
            host.progress_end();
            return WallResetResult::kAborted;
        }
        host.progress(what, ++done, total);
    }
    host.progress_end();
    return WallResetResult::kDone;
}

}  // namespace tarvo
