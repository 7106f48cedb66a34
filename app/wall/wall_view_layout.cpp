/*
 * Turns the wall model into plain shapes. grid fixes a reference box size on its first call,
 * derives the cell size from it and the wall's columns and rows, and draws the grid lines; paint
 * adds one box per wall position, coloured by state, plus labels for the chosen mode. The cell
 * size stored by the latest grid call is what paint and position_under use, so mapping a mouse
 * point is only meaningful after a redraw.
 */
#include "wall/wall_view_layout.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

Rgb cell_colour(const Cmodule& module, bool current) {
    // Checked in order: an absent module shows only as empty, and a disabled one shows disabled
    // even if selected or current.
    if (!module.present()) return current ? view_colour::kEmptyCurrent : view_colour::kEmpty;
    if (module.disable_pc_to_dsp) return view_colour::kDisabled;
    if (module.selected) return view_colour::kSelected;
    return current ? view_colour::kCurrent : view_colour::kPresent;
}

std::string temperature_label(std::int16_t reading) {
    // An example of the rounding: a reading of 5 gives 2.5, which becomes 2; a reading of 7 gives
    // 3.5, which becomes 4.
    const long t = std::lround(std::nearbyint(reading / 2.0));  // halves to even
    // Adding to 1000 and keeping the last two digits pads to two places: t = 7 gives "1007" and
    // "07", t = -3 gives "-03", and t = 125 gives "1125" and "25", so the hundreds are dropped.
    const long shown = t >= 0 ? 1000 + t : 1000 - t;
    std::string digits = std::to_string(shown);
    digits = digits.substr(digits.size() - 2);
    return t >= 0 ? digits : "-" + digits;
}

std::string connect_label(const Cmodule& module, int wall_columns) {
    std::string text = module.version_str();
    if (wall_columns > 30) text = text.substr(0, 1);
    return text;
}

ViewPicture WallViewLayout::grid(const WallModel& model, int box_width, int box_height) {
    // The reference is taken once; later box sizes are ignored until the layout is replaced. The
    // clamp to 1 keeps a zero-size box from giving a zero reference.
    if (ref_width_ <= 0) {
        ref_width_ = std::max(box_width, 1);
        ref_height_ = std::max(box_height, 1);
    }
    const int columns = std::max<int>(model.wall.Xn, 1);
    const int rows = std::max<int>(model.wall.Yn, 1);
    // A tiny box would give cells of 0: keep one unit so that nothing divides by 0.
    cell_h_ = std::max(ref_height_ / rows, 1);
    // Integer division: an 800-pixel reference over 12 columns gives cells 66 wide, and the 8
    // pixels left over go unused.
    cell_w_ = std::max(ref_width_ / columns, 1);

    ViewPicture picture;
    picture.cell_w = cell_w_;
    picture.cell_h = cell_h_;
    picture.height = cell_h_ * rows + 2;
    picture.width = cell_w_ * columns + 2;
    for (int i = 0; i < rows; ++i)
        picture.lines.push_back({0, i * cell_h_, picture.width, i * cell_h_,
                                 i % 2 ? view_colour::kOddGridLine : view_colour::kGridLine});
    for (int j = 0; j < columns; ++j)
        picture.lines.push_back({j * cell_w_, 0, j * cell_w_, picture.height, view_colour::kGridLine});
    return picture;
}

ViewPicture WallViewLayout::paint_modules(const WallModel& model, int box_width, int box_height) {
    return grid(model, box_width, box_height);
}

ViewPicture WallViewLayout::paint(WallModel& model, int box_width, int box_height, const std::string& mode,
                                  const TemperatureRead& read_temperature) {
    ViewPicture picture = grid(model, box_width, box_height);
    const Cwall& wall = model.wall;
    const int last_row = wall.y1();
    for (int y = wall.y0; y <= last_row; ++y) {
        for (int x = wall.x0; x <= wall.x1(); ++x) {
            Cmodule& module = model.modules.at(x, y);
            const bool current = x == model.cursor_x && y == model.cursor_y;
            bool tall = false;
            if (module.present()) {
                // A present module whose neighbour below is absent, and which is not on the last
                // row, gets a tall box covering both cells.
                tall = y != last_row && !model.modules.at(x, y + 1).present();
            } else if (y >= 1 && model.modules.at(x, y - 1).present()) {
                continue;  // the lower half of the tall box above
            }
            const double c = x - wall.x0;
            const double r = y - wall.y0;
            // The box is 0.8 of a cell, inset by 0.1 on each side; a tall box is 1.8 cells high,
            // so it spans two cells less the same two insets.
            picture.boxes.push_back({x, y, (c + 0.1) * cell_w_, (r + 0.1) * cell_h_, 0.8 * cell_w_,
                                     (tall ? 1.8 : 0.8) * cell_h_, cell_colour(module, current), tall});
            if (!module.present()) continue;
            std::string label;
            if (mode == kLabelTemperature) {
                std::int16_t reading = 0;
                label = read_temperature && read_temperature(x, y, reading) ? temperature_label(reading) : "??";
            } else if (mode == kLabelConnect) {
                label = connect_label(module, wall.Xn);
            } else {
                // Any other mode, including the empty one, draws boxes without labels.
                continue;
            }
            picture.labels.push_back({x, y, (c + 0.1) * cell_w_, (r + 0.1) * cell_h_, label});
        }
    }
    return picture;
}

void WallViewLayout::position_under(const WallModel& model, int X, int Y, int& x, int& y) const {
    // Inverts the cell mapping and clamps to columns 0 to 39 and rows 0 to 29: X = 95 with cell_w
    // = 30 and x0 = 2 gives 3 + 2 = 5.
    x = std::clamp(X / cell_w_ + model.wall.x0, 0, 39);
    y = std::clamp(Y / cell_h_ + model.wall.y0, 0, 29);
}

}  // namespace tarvo
