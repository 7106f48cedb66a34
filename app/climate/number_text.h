#pragma once
// Numbers as the windows and logs show them, always with "." whatever the locale.
#include <string>

namespace tarvo {

// `v` rounded to `decimals` places, the whole part padded with zeros to at least
// `whole_digits` digits: format_fixed(5.5, 4, 1) is "0005.5" (the pattern "0000.0").
std::string format_fixed(double v, int whole_digits, int decimals);

// The standard number-to-text form: a blank before a number that is not negative, at most
// 15 significant digits, no trailing zeros, and no 0 before the point (" .5", "-2.25", " 300").
std::string number_text(double v);

}  // namespace tarvo
