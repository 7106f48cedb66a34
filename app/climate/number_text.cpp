/*
 * Formats numbers with std::to_chars, which writes "." in every locale. format_fixed pads the
 * whole part and adds the sign back afterwards. number_text uses general form with a leading blank
 * or minus sign.
 */
#include "climate/number_text.h"

#include <charconv>
#include <cmath>

namespace tarvo {

std::string format_fixed(double v, int whole_digits, int decimals) {
    char buf[64];
    // The magnitude is formatted alone so the zero padding goes between the sign and the digits:
    // -5.5 gives "-0005.5".
    const auto r = std::to_chars(buf, buf + sizeof buf, std::abs(v), std::chars_format::fixed, decimals);
    std::string digits(buf, r.ptr);
    const auto point = digits.find('.');
    const auto whole = static_cast<int>(point == std::string::npos ? digits.size() : point);
    if (whole < whole_digits) digits.insert(0, static_cast<std::size_t>(whole_digits - whole), '0');
    // A negative number that rounds to zero shows no sign.
    const bool negative = std::signbit(v) && digits.find_first_not_of("0.") != std::string::npos;
    return negative ? "-" + digits : digits;
}

std::string number_text(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::abs(v), std::chars_format::general, 15);
    std::string digits(buf, r.ptr);
    // Only a plain leading "0." loses its zero: 0.5 gives " .5", while 0 stays " 0".
    if (digits.find('e') == std::string::npos && digits.rfind("0.", 0) == 0) digits.erase(0, 1);
    return (v < 0 ? "-" : " ") + digits;
}

}  // namespace tarvo
