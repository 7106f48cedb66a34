#pragma once
// "Blinking RGB on PC-Screen": the reference window, moved over the screen corner that the
// wall shows, runs through the intensities 0 … 255 of red, then green, then blue, until its
// button is pressed again or the service window closes; the loop ends after its current pass.
#include <cstdint>

namespace tarvo {

class Timing;

class ColourRampView {
public:
    virtual ~ColourRampView() = default;
    // Shows the reference window over the screen's top-left corner, or hides it.
    virtual void show_reference(bool on) = 0;
    virtual void set_reference_colour(int red, int green, int blue) = 0;
};

class ColourRamp {
public:
    static constexpr int kStepMs = 5;
    static constexpr int kColourPauseMs = 1000;

    explicit ColourRamp(Timing& timing) : timing_(timing) {}

    // The button: flips the flag; with the flag now set and no loop running, runs the loop
    // until the flag is cleared or `closing` is set, each checked once a pass.
    void press(ColourRampView& view);

    bool running() const { return running_; }
    int passes() const { return passes_; }
    std::int16_t flag = 0;
    bool closing = false;  // set when the service window unloads

private:
    void one_pass(ColourRampView& view);

    Timing& timing_;
    bool running_ = false;
    int passes_ = 0;
};

}  // namespace tarvo
