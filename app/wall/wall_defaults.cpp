// The defaults of the main window ("Factory Default", "Set all Panels to  Default
// Calibration") and the refresh of wall data offered after connecting.
#include "wall/levels.h"

#include "link/commands.h"

#include <algorithm>
#include <cctype>

namespace tarvo {
namespace {

// Picture position defaults, used both for the value entries and for the words written to each
// module by refresh_wall_data.
constexpr int kPictureH = 160;
constexpr int kPictureV = 34;
// refresh_wall_data skips a module with this bit set and sets it on the modules it refreshes.
constexpr int kOptionDefaultsDone = 2;  // bit 1 of the option byte
constexpr int kGenlock300Hz = 300;
// A wall of this name keeps its colour order through a factory default.
constexpr const char* kKeepsColourOrder = "DODARUR";

// Outer spaces are removed and letters upper-cased, so the case and padding of the 20-character
// name do not matter. An all-blank name gives empty text.
std::string trimmed_upper(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string t = s.substr(first, s.find_last_not_of(' ') - first + 1);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return t;
}

}  // namespace

// Colour order is sent as 255 to every module unless the name matches kKeepsColourOrder. The
// entries then go through change_parameter in this order, with the run option picked between the
// levels and the picture position, and update_wall_Click comes last.
void WallLevels::Command_default_global_Click() {
    if (trimmed_upper(model_.wall_name) != kKeepsColourOrder)
        link_.send_byte(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kColourOrder, 255, "WAIT");
    auto set = [this](std::initializer_list<int> entries, int value) {
        for (int e : entries) change_parameter(e, value);
    };
    set({2, 3, 4}, 100);
    set({5}, 150);
    if (hooks.select_run_option) hooks.select_run_option();
    change_parameter(value_index::picture_h, kPictureH);
    change_parameter(value_index::picture_v, kPictureV);
    set({6, 7, 8}, 22);
    set({9}, 10);
    set({10, 11}, 12);
    set({19, 20}, 0);
    set({12, 13, 14, 15}, 128);
    if (hooks.genlock_defaults) hooks.genlock_defaults();
    if (hooks.select_fan_option) hooks.select_fan_option(0);
    update_wall_Click();
}

// Connect mode is switched off (two zero bytes) at the start and again near the end. In between
// come the quiet entry writes, address source 0 with a take-over on all modules, and the gamma,
// genlock and save hooks.
void WallLevels::all_units_default_Click() {
    link_.status().show_status("Default values  ", "C");
    const std::array<std::int16_t, 2> connect_off{0, 0};
    link_.send_bytes(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kConnectMode, 2, connect_off, "WAIT", 0);
    set_entry_quietly(value_index::picture_h, kPictureH);
    set_entry_quietly(value_index::picture_v, kPictureV);
    raise_picture_position();
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kParameter, cmd1::kAddress, 0, "WAIT");
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
    if (hooks.select_fan_option) hooks.select_fan_option(0);

    struct Entry {
        int index, value;
    };
    // Written quietly, so every box from 0 to 20 is redrawn in one pass afterwards; the fan mode
    // entry is left out of that redraw.
    for (auto [e, v] : {Entry{2, 100}, {3, 100}, {4, 100}, {5, 130}, {6, 22}, {7, 22}, {8, 22}, {9, 10}, {12, 128},
                        {13, 128}, {14, 128}, {15, 128}, {17, 1}, {10, 20}, {11, 10}, {19, 0}, {20, 0}})
        set_entry_quietly(e, v);
    if (hooks.redraw_value)
        for (int e = 0; e <= 20; ++e)
            if (e != value_index::fan_mode) hooks.redraw_value(e);

    // Geometry is recomputed from the new entries before the repaint and the gamma raise that
    // stores the data.
    model_.apply_wall_geometry();
    if (hooks.repaint_wall) hooks.repaint_wall();
    raise_gamma(2);  // stores the wall data and brings the gamma up to date
    if (hooks.genlock_defaults) hooks.genlock_defaults();
    if (hooks.select_run_option) hooks.select_run_option();
    if (hooks.save_wall_data) hooks.save_wall_data();
    link_.send_bytes(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kConnectMode, 2, connect_off, "WAIT", 0);
    if (hooks.genlock_defaults) hooks.genlock_defaults();
}

// Walks every slot of 40 columns by 30 rows, row by row. Each present module whose option bit is
// clear gets the bit set, full level defaults, correction words made from its three old colour
// bytes, the picture position and a 300 Hz genlock. Modules whose reads fail are returned and
// reported.
std::vector<std::pair<int, int>> WallLevels::refresh_wall_data() {
    std::vector<std::pair<int, int>> unread;
    for (int y = 0; y <= 29; ++y) {
        for (int x = 0; x <= 39; ++x) {
            if (!model_.modules.at(x, y).present()) continue;
            std::array<std::int16_t, 1> option{};
            if (link_.read_bytes(x, y, cmd::kParameter, cmd1::kOptions, 1, option, 0, 5) != 0) {
                unread.emplace_back(x, y);
                continue;
            }
            // Modules already refreshed are skipped, so a second run writes nothing to them.
            if (option[0] & kOptionDefaultsDone) continue;
            // The old colour bytes are read before anything is written, so a module that
            // cannot be read is left exactly as it was, and its option bit still clear.
            std::array<std::int16_t, 3> old{};
            if (link_.read_bytes(x, y, cmd::kParameter, cmd1::kColourLevels, 3, old, 0, 5) != 0) {
                unread.emplace_back(x, y);
                continue;
            }
            link_.send_byte(x, y, cmd::kParameter, cmd1::kOptions, option[0] | kOptionDefaultsDone, "WAIT");
            const std::array<std::int32_t, 3> full{kFullLevel, kFullLevel, kFullLevel};
            link_.send_words(x, y, cmd::kParameter, cmd1::kLevelDefaults, 3, full, "WAIT");
            std::array<std::int32_t, 3> factory{};
            for (std::size_t c = 0; c < 3; ++c) {
                const double scale = c == 0 ? kRedFactoryFactor : 1.0;
                // Bytes 0..255 scale to 0..1024, and red is also multiplied by kRedFactoryFactor.
                // A green byte of 128 gives round_half_even(514.007...) = 514.
                factory[c] = static_cast<std::int32_t>(round_half_even(old[c] * 1024.0 * scale / 255.0));
            }
            link_.send_words(x, y, cmd::kParameter, cmd1::kColourCorrection, 3, factory, "WAIT");
            const std::array<std::int32_t, 2> position{kPictureH, kPictureV};
            link_.send_words(x, y, cmd::kParameter, cmd1::kPicturePosition, 2, position, "WAIT");
            if (hooks.genlock_send) hooks.genlock_send(x, y, kGenlock300Hz);
        }
    }
    report_unread(unread, "option byte or colour levels of");
    // After the walk, multiplication is enabled on the wall and wall_to_pc("L") runs, the same
    // call the adjust checkbox falls back to.
    model_.wall.enable_mul = 1;
    wall_to_pc("L");
    return unread;
}

}  // namespace tarvo
