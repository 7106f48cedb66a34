#pragma once
// Moving LED correction levels between the modules, the program's memory and one pixel file
// per module (DATA/F<wall>X<xx>Y<yy>.BIN), kept consistent by a six-value date stamp that
// every save writes into both the file and the module.
#include "pixeladjust/pixel_tables.h"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

class Link;
struct WallModel;

inline constexpr int kPixelsOldFirmware = 2;   // read_pixels: the module's firmware is too old to be read
inline constexpr int kPixelReadFirmware = 47;  // firmware versions below are never read

// What the last read_pixels found, line by line, so that a caller can tell a failed read from a
// module that differs.
struct PixelReadCount {
    int failed_lines = 0;
    int differing_lines = 0;  // "CHECK" only: lines read well whose levels differ from memory
};

class PixelTransfer {
public:
    PixelTransfer(Link& link, WallModel& model, PixelTables& tables);

    // Module (mx, my)'s pixel file of wall `wall`: "reset" (levels 128 in memory and file, new
    // stamp), "S" (new stamp and the levels from memory), "L" (stamp and levels into memory,
    // a level 0 read as 128; a missing file reads as zeros). 0 on success; 1 with a message
    // when the file cannot be read or written (memory and file then keep what they held).
    int pixel_file(std::string_view mode, int wall, int mx, int my);
    // "S" writes the module's stamp from memory into it; "C" reads the module's stamp and is
    // true when it equals memory's (false as well when the read fails).
    bool pixel_stamp_module(std::string_view mode, int mx, int my);
    // One line of one board: LEDs 0, 2, … 38 in the low plane, 1, 3, … 39 in the high plane.
    void send_pixel_row(int mx, int my, int c, int h, int q, int j, const LedLine& values);
    // 0 when both halves came with good checksums; 1 otherwise (values then undefined).
    int read_pixel_row(int c, int mx, int my, int h, int q, int j, LedLine& values);
    // All 3 × 8 × 15 lines. "R" keeps them in memory only when every line was read well
    // (otherwise memory keeps its old levels); "CHECK" compares them with memory. 0: read
    // (and for "CHECK" equal); 1: a line failed (or differs); kPixelsOldFirmware: not read.
    int read_pixels(std::string_view mode, int mx, int my);
    const PixelReadCount& last_read() const { return last_read_; }
    // Every line from memory, then the stamp.
    void send_pixels(int mx, int my);
    // Load the file; when the module's stamp differs, read the module and save the file with
    // a new stamp, written into the module too. 0 when module and file agree afterwards.
    int sync_module_with_file(int mx, int my);
    // "P": every present, enabled module of the wall within grid 0 … 11 gets its brightness
    // levels read (`read_brightness`, when set) and its pixel file synchronised. "L": the
    // brightness levels only. Returns the number of modules that failed.
    int wall_to_pc(std::string_view mode);

    // The present date and time; tests give a fixed one.
    std::function<std::tm()> now;
    // Reads one module's brightness levels into memory (Part of the levels); 0 on success.
    std::function<int(int x, int y)> read_brightness;
    // Set by a front end to stop a long transfer between lines.
    bool abort_request = false;

    PixelTables& tables() { return tables_; }
    Link& link() { return link_; }
    WallModel& model() { return model_; }

private:
    PixelStamp new_stamp() const;
    void log(std::string_view text, std::string_view mode = "");

    Link& link_;
    WallModel& model_;
    PixelTables& tables_;
    PixelReadCount last_read_;
};

}  // namespace tarvo
