/*
 * Runs the service window's pixel operations for one module, or for the whole wall in init_all, on
 * top of PixelTransfer. These operations load and save the module's pixel file, compare date
 * stamps, and send or read LED lines. The long loops poll aborted(), which processes pending
 * events first so that an abort set meanwhile is seen. Results are 0 on success and 1 on failure
 * or abort, except init_all, which counts the modules that failed.
 */
#include "pixeladjust/pixel_service.h"

#include "link/link.h"
#include "wall/wall_model.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr std::uint8_t kTestLevel = 70;
constexpr std::uint8_t kTestBlockLevel = 180;
constexpr std::int16_t kNoFileYear = 255;

}  // namespace

// Processing events first lets a click or a cancel arrive before the two abort flags are read.
bool PixelService::aborted()
{
    t_.link().timing().host().process_events();
    if (!t_.abort_request && !t_.link().timing().host().cancel_requested()) {
        return false;
    }
    t_.link().status().show_status(" || Abort || ", "");
    return true;
}

// The file's year byte holds the year mod 100, at most 99, so 255 can never compare equal under
// the 0xFF mask of the stamp check. The changed stamp is sent to the module at once.
void PixelService::unmatch_stamp(int mx, int my)
{
    t_.tables().pixel_stamp(mx, my)[5] = kNoFileYear;
    t_.pixel_stamp_module("S", mx, my);
}

// Equal stamps skip the read, since file and module already agree. Unlike sync_module_with_file, a
// kPixelsOldFirmware result from read_pixels counts here as a read error.
int PixelService::module_to_file(int mx, int my)
{
    const int wall = t_.model().wall_memory;
    if (t_.pixel_file("L", wall, mx, my) != 0) {
        return 1;
    }
    if (t_.pixel_stamp_module("C", mx, my)) {
        t_.link().status().show_status(" Datas equal ", "");
        return 0;
    }
    if (t_.read_pixels("R", mx, my) != 0) {
        t_.link().status().show_status(" Read error ", "");
        return 1;
    }
    if (t_.pixel_file("S", wall, mx, my) != 0) {
        return 1;
    }
    t_.pixel_stamp_module("S", mx, my);
    return 0;
}

int PixelService::file_to_module(int mx, int my)
{
    if (t_.pixel_file("L", t_.model().wall_memory, mx, my) != 0) {
        return 1;
    }
    if (t_.pixel_stamp_module("C", mx, my)) {
        t_.link().status().show_status(" || File equal Module Data ||        ", "");
        return 0;
    }
    t_.link().status().show_status(" || Send all Pixel from file to Board ||        ", "");
    t_.send_pixels(mx, my);
    return 0;
}

int PixelService::init_module(int mx, int my)
{
    if (t_.pixel_file("reset", t_.model().wall_memory, mx, my) != 0) {
        return 1;
    }
    t_.send_pixels(mx, my);
    return 0;
}

// Lines go out in colour, row, column, line order, and an abort stops before the next line.
// Afterwards only the module carries year 255. Reloading the file puts the file's stamp and levels
// back into memory, so memory matches the file again while the module matches neither.
int PixelService::reset_board(int mx, int my)
{
    t_.link().status().show_status("=128 ", "");
    LedLine neutral{};
    neutral.fill(kNeutralLevel);
    int result = 0;
    for (int c = 0; c < kColours && result == 0; ++c)
        for (int q = 0; q < kBoardRows && result == 0; ++q)
            for (int h = 0; h < kBoardColumns && result == 0; ++h)
                for (int j = 0; j < kBoardLines; ++j) {
                    if (aborted()) {
                        result = 1;
                        break;
                    }
                    t_.send_pixel_row(mx, my, c, h, q, j, neutral);
                }
    unmatch_stamp(mx, my);
    t_.pixel_file("L", t_.model().wall_memory, mx, my);
    return result;
}

int PixelService::destroy_adjustment(int mx, int my, const std::array<bool, 3>& colour_on)
{
    t_.link().status().show_status("S", "");
    if (t_.pixel_file("L", t_.model().wall_memory, mx, my) != 0) {
        return 1;
    }
    int result = 0;
    for (int j = 0; j < kBoardLines && result == 0; ++j) {
        for (int c = 0; c < kColours; ++c) {
            if (!colour_on[static_cast<std::size_t>(c)]) {
                continue;
            }
            LedLine line{};
            for (int i = 0; i < kBoardLeds; ++i) {
                const bool block = j >= 6 && j <= 9 && i >= 11 && i <= 29;
                line[static_cast<std::size_t>(i)] = block ? kTestBlockLevel : kTestLevel;
            }
            t_.tables().set_line(c, 0, 0, j, mx, my, line);
            t_.send_pixel_row(mx, my, c, 0, 0, j, line);
        }
        if (aborted()) {
            result = 1;
        }
    }
    // Memory keeps year 255 here, since the file is not reloaded.
    unmatch_stamp(mx, my);
    return result;
}

int PixelService::init_all(const std::function<void(int x, int y)>& brightness_defaults)
{
    const Cwall& wall = t_.model().wall;
    int failed = 0;
    // Positions are clipped to the grid 0..11, so any part of the wall outside it is skipped, as
    // are modules that are not present.
    for (int y = std::max<int>(wall.y0, 0); y <= std::min<int>(wall.y1(), kPixelGrid - 1); ++y) {
        for (int x = std::max<int>(wall.x0, 0); x <= std::min<int>(wall.x1(), kPixelGrid - 1); ++x) {
            if (!t_.model().modules.at(x, y).present()) {
                continue;
            }
            t_.link().status().show_status("=128 ", "");
            if (brightness_defaults) {
                brightness_defaults(x, y);
            }
            // The brightness callback runs before the pixel reset; only init_module's file
            // failures are counted.
            failed += init_module(x, y);
        }
    }
    return failed;
}

}  // namespace tarvo
