#pragma once
// The service window's pixel functions for the current module, as procedures: the window's
// buttons call them and show their captions; the logic and the texts live here.
#include "pixeladjust/pixel_transfer.h"

#include <array>
#include <functional>

namespace tarvo {

class PixelService {
public:
    explicit PixelService(PixelTransfer& transfer) : t_(transfer) {}

    // "Module to File" (Command8): load the file; equal stamps log " Datas equal ", otherwise
    // read the module, save the file and stamp the module. 0 when file and module agree.
    int module_to_file(int mx, int my);
    // "File to Module" (fileAnBoard): load the file; equal stamps log
    // " || File equal Module Data ||        ", otherwise send every line and the stamp.
    int file_to_module(int mx, int my);
    // "Init Module.  Pixel and board Levels" (Command23): file reset to 128, then sent.
    int init_module(int mx, int my);
    // "Reset Pixel Adjust to Board,  not to File" (ResetBoard): every line at 128 to the
    // module (memory and file untouched), a stamp that matches no file, then the file
    // reloaded. 1 when aborted.
    int reset_board(int mx, int my);
    // "Test:  Destroy Pixel Adjustment" (test), after the window's confirmation: board 0's
    // lines of the enabled colours at 70, with a block of 180 in lines 6..9, LEDs 11..29.
    // 1 when aborted.
    int destroy_adjustment(int mx, int my, const std::array<bool, 3>& colour_on);
    // init_all, after the window's confirmation: module by module ("=128 "), the brightness
    // levels to their defaults (`brightness_defaults`, when given) and every pixel level to 128
    // in file and module. Returns the number of modules whose file could not be written.
    int init_all(const std::function<void(int x, int y)>& brightness_defaults);

private:
    // Stamp year 255: the module no longer matches its file.
    void unmatch_stamp(int mx, int my);
    bool aborted();

    PixelTransfer& t_;
};

}  // namespace tarvo
