#pragma once
// Parameter changes of the `values` table (the Picture5 boxes): every change goes through
// change_opara5, which clamps, redraws and raises the main loop's requests that make the
// wall follow.
#include "core/main_loop.h"
#include "wall/wall_model.h"

#include <functional>

namespace tarvo {

// What a parameter change redraws on the window.
class ParameterView {
public:
    virtual ~ParameterView() = default;
    virtual void redraw_value(int entry) { (void)entry; }
    virtual void repaint_wall() {}
    virtual void show_gamma3(bool on) { (void)on; }
};

class ParameterEditor {
public:
    ParameterEditor(WallModel& model, MainLoop& loop) : model_(model), loop_(loop) {}

    // Entry i takes the value (clamped to its range) and the wall is told what follows.
    void change_opara5(int i, int value);
    // The "one gamma" option: each press inverts it.
    void gamma3_Click();

    bool gamma3 = false;            // one gamma for all three colours
    int act_fill_color_index = -1;  // the test-display entry (12..15) chosen last; -1 none
    bool colour_entry_chosen = false;

    ParameterView* view = nullptr;
    // Stores the wall data file.
    std::function<void()> save_wall_data;

private:
    void redraw(int entry);

    WallModel& model_;
    MainLoop& loop_;
};

}  // namespace tarvo
