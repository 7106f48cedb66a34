#include "service/pixel_limits.h"

#include <cstdio>

namespace tarvo {
namespace {

// Format(v, "000"): at least three digits, a minus sign in front of them.
std::string three_digits(int v) {
    char text[16];
    std::snprintf(text, sizeof text, v < 0 ? "-%03d" : "%03d", v < 0 ? -v : v);
    return text;
}

}  // namespace

std::string pixel_limits_text(const PixelLimits& limits) {
    return ">" + three_digits(limits.min) + " <" + three_digits(limits.max);
}

}  // namespace tarvo
