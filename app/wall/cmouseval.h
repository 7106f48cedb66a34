#pragma once
// An adjustable value: a number with a range that the operator drags with the mouse.
// While the button is held the pointer is pinned and its movement counted in steps, so a
// value can be dragged without running out of screen.
#include "platform/pointer.h"

#include <cstdint>
#include <string>

namespace tarvo {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The level bar along the top edge of the value's box: an outline of `width` in black,
// then one of `position` in the value's colour.
struct LevelBar {
    std::int32_t width = 0;
    std::int32_t position = 0;
    Rgb colour;
};

class Cmouseval {
public:
    std::int32_t steps = 5;  // pointer pixels per value step
    bool is_down = false;
    bool enable = true;
    std::string cvalue;
    std::int16_t digits = 5;
    std::int32_t change = 0;  // steps applied by the last move
    std::int32_t min = 0;
    std::int32_t max = 100;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t Status = 0;  // 1 while a drag has changed the value, 2 once that drag ended
    std::string title;
    std::string title2;
    std::string disp_mode;    // "", ".0", "4" or "AREA"
    std::int16_t disp_offset = 0;
    Rgb slide_color{255, 0, 0};
    double disp_factor = 1.0;

    void init();
    void down(Pointer& pointer);
    void up(Pointer& pointer);
    // Called on every mouse move over the box; button 1 = left held.
    void move(Pointer& pointer, int button);

    std::int32_t value() const { return value0_; }
    // Clamped to min..max.
    void set_value(std::int64_t v);
    void set_range(std::int32_t lo, std::int32_t hi) {
        min = lo;
        max = hi;
    }

    // The number as shown: (value + disp_offset) * disp_factor, rounded.
    std::int32_t display_number() const;
    // The text drawn in the box for the current disp_mode.
    std::string display_text();
    LevelBar level_bar(std::int32_t box_width) const;

private:
    std::string format(std::int64_t v);
    std::int64_t limited(std::int64_t v) const;

    std::int32_t value0_ = 0;
    PointerPosition anchor_;
    std::int64_t accumulated_ = 0;
    int last_button_ = 0;
};

}  // namespace tarvo
