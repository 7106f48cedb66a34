#pragma once
// Ways to change an adjustable value besides dragging: the mouse wheel, the arrow keys and
// a typed number. Each changes the value as a drag would (clamped, `change` and `Status`
// set), so the owner of the box applies it the same way.
#include "wall/cmouseval.h"

#include <optional>
#include <string>

namespace tarvo {

inline constexpr int kWheelNotch = 120;  // eighths of a degree: one notch of a common wheel

// Whole notches in `pending` plus `angle_delta`; what is left of a notch stays pending,
// so fine-grained wheels and touchpads step once per notch's worth of turning.
int wheel_notches(int& pending, int angle_delta);

// Applies `steps` value steps; returns the steps the value actually moved by (0 at the
// bound it was pushed against). The value's `change` holds the same.
int apply_steps(Cmouseval& value, int steps);

// The value a typed text means in the box's own display (".0" takes one decimal, "4" is
// four times the value, "AREA" the side of the square), clamped to the range. nullopt when
// the text is not a number.
std::optional<std::int32_t> typed_value(const Cmouseval& value, const std::string& text);

// "0 .. 100", in the units the box shows.
std::string range_text(const Cmouseval& value);

}  // namespace tarvo
