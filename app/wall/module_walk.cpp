/*
 * Makes each visited module the model's cursor. Without group, the start call returns 2 with the
 * clicked module current, and the next call returns kFinished. With group, the start returns 1;
 * later calls scan the 12 x 12 corner row by row from (0,0), skip the clicked module, and when
 * none is left make it current again and return kFinished.
 */
#include "wall/module_walk.h"

namespace tarvo {

std::int16_t ModuleWalk::next_module(WallModel& model, std::int16_t state, bool group, int click_x, int click_y) {
    auto make_current = [&model](int x, int y) {
        model.cursor_x = static_cast<std::int16_t>(x);
        model.cursor_y = static_cast<std::int16_t>(y);
    };
    if (state == kStart) {
        // A new walk: what an abandoned one returned last does not count.
        last_returned_ = 0;
        state = 1;
        make_current(click_x, click_y);
    }
    if (!group) {
        if (state == 1)
            state = 2;
        else if (state == 2)
            state = kFinished;
    } else {
        // The scan restarts only when the previous call itself returned 1, that is, right after a
        // start.
        if (state == 1 && last_returned_ == 1) {
            scan_x_ = -1;
            scan_y_ = 0;
            state = 2;
        }
        if (state == 2) {
            bool found = false;
            while (!found) {
                if (++scan_x_ >= kCorner) {
                    scan_x_ = 0;
                    if (++scan_y_ >= kCorner) break;
                }
                const bool clicked = scan_x_ == click_x && scan_y_ == click_y;
                found = !clicked && model.modules.at(scan_x_, scan_y_).selected != 0;
            }
            if (found) {
                make_current(scan_x_, scan_y_);
            } else {
                make_current(click_x, click_y);
                state = kFinished;
            }
        }
    }
    last_returned_ = state;
    return state;
}

}  // namespace tarvo
