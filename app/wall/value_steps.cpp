/*
 * Turns wheel turns, key steps and typed text into changes of a Cmouseval, and formats its range
 * in the units its box shows. Typed text is mapped back through the display mode, the display
 * factor and the offset, and then through the value's own setter, so the result is a value a drag
 * could also reach. shown_text runs the same mapping forward for range_text.
 */
#include "wall/value_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvo {
namespace {

// The shown number of a stored value, as display_text prints it (before any mode scaling).
double shown(const Cmouseval& value, double v) { return (v + value.disp_offset) * value.disp_factor; }

// Rounds the shown number to a whole first. With ".0" that whole counts tenths: 123 prints "12.3"
// and -5 prints "-0.5". The sign is added separately because the magnitude's integer division
// drops it below ten.
std::string shown_text(const Cmouseval& value, std::int64_t v) {
    const double s = shown(value, static_cast<double>(v));
    const auto n = static_cast<std::int64_t>(std::llround(s));
    if (value.disp_mode == ".0") {
        const std::int64_t whole = std::llabs(n) / 10;
        return (n < 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(std::llabs(n) % 10);
    }
    // Example: with "4" a shown 3 prints "12"; with "AREA" a shown 2 prints "5" (2n + 1).
    if (value.disp_mode == "4") return std::to_string(4 * n);
    if (value.disp_mode == "AREA") return std::to_string(2 * n + 1);
    return std::to_string(n);
}

}  // namespace

// Example: pending 60 plus a delta of 100 gives 160, which is one notch with 40 left pending. A
// later -100 makes -60, which is zero notches because the division truncates.
int wheel_notches(int& pending, int angle_delta) {
    pending += angle_delta;
    const int notches = pending / kWheelNotch;  // toward zero: a reversed turn undoes what is pending
    pending -= notches * kWheelNotch;
    return notches;
}

// The sum is formed in 64 bits so it cannot overflow near the int32 limits. change is measured
// against what the setter actually stored: at a max of 100, +3 gives 0 and Status is left as it
// was.
int apply_steps(Cmouseval& value, int steps) {
    const std::int32_t before = value.value();
    value.set_value(static_cast<std::int64_t>(before) + steps);
    value.change = value.value() - before;
    if (value.change != 0) value.Status = 1;
    return value.change;
}

// strtod must consume at least one character and give a finite number. Spaces around the number
// are skipped.
std::optional<std::int32_t> typed_value(const Cmouseval& value, const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    double typed = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(typed)) return std::nullopt;
    while (*end == ' ') ++end;
    // "AREA" boxes show "5x5": the first side is enough.
    if (*end != '\0' && !(value.disp_mode == "AREA" && (*end == 'x' || *end == 'X'))) return std::nullopt;

    // Undoes the display mode. Typed 12.3 becomes 123 with ".0", 12 becomes 3 with "4", and 5
    // becomes 2 with "AREA".
    double number = typed;
    if (value.disp_mode == ".0") number = typed * 10.0;
    if (value.disp_mode == "4") number = typed / 4.0;
    if (value.disp_mode == "AREA") number = (typed - 1.0) / 2.0;
    // A factor of 0 is treated as 1. The offset is then removed and the result rounded to the
    // nearest whole.
    const double factor = value.disp_factor == 0.0 ? 1.0 : value.disp_factor;
    const double stored = std::nearbyint(number / factor - value.disp_offset);
    // min and max are ordered first, so a range stored with min above max still clamps.
    const double clamped = std::clamp(stored, static_cast<double>(std::min(value.min, value.max)),
                                      static_cast<double>(std::max(value.min, value.max)));
    // The setter runs on a copy, so the box's value is untouched and the result is exactly what
    // set_value would store.
    Cmouseval probe = value;
    probe.set_value(static_cast<std::int64_t>(clamped));
    return probe.value();
}

std::string range_text(const Cmouseval& value) {
    return shown_text(value, value.min) + " .. " + shown_text(value, value.max);
}

}  // namespace tarvo
