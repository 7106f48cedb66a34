#pragma once
// The limits the pixel adjustment keeps every new LED level within (pixel_level_min and
// pixel_level_max), set from the service window's scroll bars Min_data and max_data.
#include <string>

namespace tarvo {

struct PixelLimits {
    int min = 0;
    int max = 255;
};

// Label4: ">" + the lower limit as "000" + " <" + the upper limit as "000": ">005 <250".
std::string pixel_limits_text(const PixelLimits& limits);

}  // namespace tarvo
