/*
 * Implements drag editing, range limiting and display for Cmouseval. move is the entry point: it
 * derives press and release from changes of the button. While button 1 is held, it adds the
 * pointer's dominant offset from the anchor to a running remainder, pins the pointer back and
 * turns whole multiples of steps into value changes. set_value and init refresh cvalue through
 * format, which can widen digits. display_text and level_bar work on display_number, not on the
 * raw value.
 */
#include "wall/cmouseval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvo {
namespace {

// The rightmost n characters, or all of s when it is shorter.
std::string right(const std::string& s, std::int64_t n) {
    if (n <= 0) return {};
    auto count = static_cast<std::size_t>(n);
    return count >= s.size() ? s : s.substr(s.size() - count);
}

std::int32_t to_int32(double v) {
    double r = std::nearbyint(v);
    return static_cast<std::int32_t>(std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

std::string Cmouseval::format(std::int64_t v) {
    // Zero-pads and keeps the last `digits` characters: 42 with digits 5 gives "00042".
    if (v >= 0) return right("0000000" + std::to_string(v), digits);
    // This write to digits is why format is not const.
    if (digits < 2) digits = 2;  // room for the sign, from now on
    // Digits include the sign: -42 with digits 5 gives "-0042".
    return "-" + right("0000000" + std::to_string(-v), digits - 1);
}

std::int64_t Cmouseval::limited(std::int64_t v) const {
    // Limited to max, then raised to min: a range given upside down ends on min.
    return std::max<std::int64_t>(std::min<std::int64_t>(v, max), min);
}

void Cmouseval::set_value(std::int64_t v) {
    // The cast cannot overflow, because limited returns a value between the int32 bounds min and
    // max.
    value0_ = static_cast<std::int32_t>(limited(v));
    cvalue = format(value0_);
}

void Cmouseval::init() {
    Status = 0;
    accumulated_ = 0;
    cvalue = format(value0_);
}

void Cmouseval::down(Pointer& pointer) {
    is_down = true;
    PointerPosition p = pointer.position();
    // The press shifts the pointer by offset_x/offset_y and anchors there. up subtracts the same
    // offsets, returning the pointer to where it was pressed.
    pointer.set_position({p.x + offset_x, p.y + offset_y});
    anchor_ = pointer.position();
    accumulated_ = 0;
    cvalue = format(value0_);
}

void Cmouseval::up(Pointer& pointer) {
    // Only a release that follows a button-1 press restores the pointer.
    if (is_down && last_button_ == 1) {
        pointer.set_position({anchor_.x - offset_x, anchor_.y - offset_y});
        is_down = false;
        cvalue = format(value0_);
    }
    // A drag that changed the value (Status 1) is marked as ended (2) on release.
    if (Status != 0) Status = 2;
}

void Cmouseval::move(Pointer& pointer, int button) {
    if (button != last_button_) {
        if (button == 1) down(pointer);
        else if (last_button_ == 1) up(pointer);
    }
    if (button == 1) {
        PointerPosition p = pointer.position();
        std::int64_t dx = static_cast<std::int64_t>(p.x) - anchor_.x;
        std::int64_t dy = static_cast<std::int64_t>(anchor_.y) - p.y;  // upward counts positive
        // Only the axis that moved further counts; a tie goes to the vertical one.
        std::int64_t d = std::llabs(dx) > std::llabs(dy) ? dx : dy;
        if (d != 0) {
            accumulated_ += d;
            // Pinning the pointer back to the anchor makes the next move measure a fresh offset
            // and keeps the pointer from reaching the screen edge.
            pointer.set_position(anchor_);
        }
        // A sensitivity below 1 would divide by zero; one pixel per step is the finest there is.
        std::int64_t per_step = std::max<std::int32_t>(steps, 1);
        // With steps 5, an accumulated 12 gives 2 steps and keeps 2; an accumulated -12 gives -2
        // steps and keeps -2.
        std::int64_t whole = accumulated_ / per_step;  // truncated toward zero
        change = static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, INT32_MIN, INT32_MAX));
        if (change != 0) {
            accumulated_ -= whole * per_step;
            set_value(static_cast<std::int64_t>(value0_) + change);
            Status = 1;
        }
    } else {
        // Without the button held, no step is reported.
        change = 0;
    }
    last_button_ = button;
}

std::int32_t Cmouseval::display_number() const {
    return to_int32((static_cast<double>(value0_) + disp_offset) * disp_factor);
}

std::string Cmouseval::display_text() {
    const std::int64_t v = display_number();
    if (disp_mode == ".0") {
        std::string s = format(v);
        // An empty text arises only when digits is 0 or less and the number is not negative.
        if (s.empty()) return title + "." + title2;
        // The last digit moves behind a point: 125 with digits 5 gives "0012.5".
        return title + s.substr(0, s.size() - 1) + "." + s.back() + title2;
    }
    if (disp_mode == "4") return title + format(4 * v) + title2;
    if (disp_mode == "AREA") {
        // The side of a square: 3 gives 7, shown as "00007x00007".
        std::string side = format(2 * v + 1);
        return title + side + "x" + side + title2;
    }
    return title + format(v) + title2;
}

LevelBar Cmouseval::level_bar(std::int32_t box_width) const {
    LevelBar bar;
    bar.width = box_width;
    bar.colour = slide_color;
    // An empty range has no position along the bar.
    if (max != min) {
        // position = (display - min) * width / (max - min). For example, min 0, max 100, display
        // 25 and width 200 give 50. The position is not clamped to the bar.
        bar.position = to_int32(static_cast<double>(display_number() - static_cast<std::int64_t>(min)) * box_width /
                                static_cast<double>(static_cast<std::int64_t>(max) - min));
    }
    return bar;
}

}  // namespace tarvo
