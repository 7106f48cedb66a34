#include "service/colour_ramp.h"

#include "core/timing.h"

namespace tarvo {

void ColourRamp::press(ColourRampView& view) {
    flag = flag ? 0 : 1;
    // A press from inside the running loop's waits only changes the flag it checks.
    if (running_ || flag == 0) return;
    running_ = true;
    passes_ = 0;
    view.show_reference(true);
    while (flag != 0 && !closing) {
        one_pass(view);
        ++passes_;
    }
    flag = 0;
    view.show_reference(false);
    running_ = false;
}

void ColourRamp::one_pass(ColourRampView& view) {
    for (int colour = 0; colour < 3; ++colour) {
        for (int level = 0; level <= 255; ++level) {
            view.set_reference_colour(colour == 0 ? level : 0, colour == 1 ? level : 0, colour == 2 ? level : 0);
            timing_.wait_ms(kStepMs);
        }
        timing_.wait_ms(kColourPauseMs);
    }
}

}  // namespace tarvo
