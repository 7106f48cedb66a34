/*
 * Applies one edited parameter entry to the model and turns its effect into requests on the main
 * loop: picture position, wall geometry with saving, levels, gamma and the test display. Each
 * entry range is tested on its own, so one change can raise several requests. With no view set,
 * redraws are skipped.
 */
#include "wall/change_opara5.h"

namespace tarvo {
namespace {

constexpr int kFirstTestEntry = 12;  // 12 all colours, 13..15 red, green, blue
constexpr int kLastTestEntry = 15;
constexpr int kFirstColourEntry = 13;

bool is_geometry(int i) {
    return i == value_index::columns || i == value_index::rows || i == value_index::origin_x ||
           i == value_index::origin_y;
}

}  // namespace

void ParameterEditor::redraw(int entry) {
    if (view) view->redraw_value(entry);
}

void ParameterEditor::change_opara5(int i, int value) {
    // Indices outside the table are ignored, with no redraw and no request.
    if (i < 0 || i >= kValueCount) return;
    model_.values[static_cast<std::size_t>(i)].set_value(value);
    redraw(i);
    LoopRequests& requests = loop_.requests;

    if (i == value_index::picture_h || i == value_index::picture_v) requests.picture_position = 1;
    if (is_geometry(i)) {
        model_.apply_wall_geometry();
        if (view) view->repaint_wall();
        // Nothing is saved while loading_wall_data is set, so loading the wall data does not write
        // it straight back.
        if (!model_.loading_wall_data && save_wall_data) save_wall_data();
    }
    if (i >= value_index::level_red && i <= value_index::master_brightness) requests.level = 2;
    if (i >= value_index::gamma_red && i <= value_index::gamma_offset) {
        // With gamma3 on, the value read back from the changed colour gamma entry is copied to
        // every colour gamma entry. For example, red set to 30 makes green and blue 30. The offset
        // entry is not copied.
        if (gamma3 && i < value_index::gamma_offset) {
            const int shared = model_.values[static_cast<std::size_t>(i)].value();
            for (int c = value_index::gamma_red; c < value_index::gamma_offset; ++c) {
                model_.values[static_cast<std::size_t>(c)].set_value(shared);
                redraw(c);
            }
        }
        requests.gamma = 2;
    }
    // genlock_target is refreshed from the genlock entry on every change except a change to that
    // entry itself.
    if (i != value_index::genlock)
        model_.genlock_target = static_cast<std::int16_t>(model_.values[value_index::genlock].value());
    if (i >= kFirstTestEntry && i <= kLastTestEntry) {
        act_fill_color_index = i;
        // Entry 12 gives level_colour -1, and 13..15 give 0..2.
        loop_.level_colour = i - kFirstColourEntry;
        colour_entry_chosen = true;
        requests.test_display = 1;
    }
}

void ParameterEditor::gamma3_Click() {
    gamma3 = !gamma3;
    if (view) view->show_gamma3(gamma3);
}

}  // namespace tarvo
