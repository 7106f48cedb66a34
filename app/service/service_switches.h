#pragma once
// The service window's writes to every module: the colour order, the pixel adjust switch, the
// defined test state, and the reset of the whole wall's levels and pixel corrections.
#include <functional>

namespace tarvo {

class Link;
class PixelService;
class WallLevels;
struct WallModel;

// Check_bgr: colour order byte to all modules, 1 for BGR LEDs, 0 for RGB.
void send_colour_order(Link& link, bool bgr);
// check1 ("Hide Pixel-Adjust"): the pixel adjust switch of all modules, 1 hides it.
void send_hide_pixel_adjust(Link& link, bool hide);

// Command2: every module into the defined test state (connect mode off, both level sets at
// their defaults, address by DIP switch, picture position 160, 34). The new picture position
// goes into the model's entries 0 and 1; `request_picture_position` is how the front end
// sends it (the main loop's request, or at once from the console).
void send_test_state(Link& link, WallModel& model, const std::function<void()>& request_picture_position);

enum class WallResetResult { kDone, kNotAllowed, kAborted };

// init_all: every present module of grid 0 … 11 gets its shown level set at 100 % (sent and
// stored), then every line of its pixel correction at 128. The pixel files stay as they are;
// each module's stamp is made to differ from its file (so "File to Module" brings the
// calibration back). Runs only with level editing on and a present current module.
// Reports its progress to the host; Cancel (or the transfer's abort) stops it between lines.
WallResetResult reset_wall(Link& link, WallLevels& levels, WallModel& model, PixelService& pixels, bool levels_enabled);

}  // namespace tarvo
