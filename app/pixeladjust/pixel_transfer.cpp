/*
 * Moves LED correction levels between the modules over the link, the PixelTables in memory and
 * each module's pixel file. A file's first six bytes hold the save stamp, followed by reserved
 * header bytes and 14,400 levels. Every save writes a fresh stamp into file and memory, and
 * pixel_stamp_module then writes it into the module. A later stamp comparison can therefore tell
 * whether a module still matches its file without reading all its lines. sync_module_with_file and
 * wall_to_pc chain these steps into load, compare, read, save and stamp.
 */
#include "pixeladjust/pixel_transfer.h"

#include "core/atomic_file.h"
#include "core/data_files.h"
#include "link/commands.h"
#include "link/link.h"
#include "wall/wall_model.h"

#include <algorithm>

namespace tarvo {
namespace {

constexpr int kStampAttempts = 5;
constexpr int kRowAttempts = 5;
constexpr int kHalfLine = kBoardLeds / 2;

std::tm local_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    // localtime_r fills the caller's struct rather than a shared static one.
    localtime_r(&t, &out);
    return out;
}

int pixel_command(int h, int q) { return cmd::kPixelFirst + h + 2 * q; }
int pixel_register(int c, int j) { return c * 320 + j * 20; }

}  // namespace

PixelTransfer::PixelTransfer(Link& link, WallModel& model, PixelTables& tables)
    : now(local_now), link_(link), model_(model), tables_(tables)
{
}

void PixelTransfer::log(std::string_view text, std::string_view mode)
{
    link_.status().show_status(text, mode);
}

PixelStamp PixelTransfer::new_stamp() const
{
    // The month is stored as 1..12 and the year mod 100, so every value fits the single byte it
    // gets in the file.
    const std::tm t = now();
    return {static_cast<std::int16_t>(t.tm_sec), static_cast<std::int16_t>(t.tm_min),
            static_cast<std::int16_t>(t.tm_hour), static_cast<std::int16_t>(t.tm_mday),
            static_cast<std::int16_t>(t.tm_mon + 1), static_cast<std::int16_t>((t.tm_year + 1900) % 100)};
}

int PixelTransfer::pixel_file(std::string_view mode, int wall, int mx, int my)
{
    // The mode string itself is shown on the status line first.
    log(mode);
    if (!in_pixel_grid(mx, my)) {
        log(" Module outside the pixel grid 0..11 ", "C");
        return 1;
    }
    const std::string path = data_file("P", wall, mx, my);
    std::string error;
    FileRead old;
    if (read_file_prefix(path, kPixelFileBytes, old, error) != 0) {
        log(error, "C");
        return 1;
    }
    // After padding, load and save always see exactly 14,500 bytes; a zero level then loads as
    // 128.
    old.bytes.resize(kPixelFileBytes, 0);  // a missing or short file reads as zeros
    // Loading copies only the six stamp bytes and the levels into memory; the file itself is left
    // alone.
    if (mode == "L") {
        PixelStamp& stamp = tables_.pixel_stamp(mx, my);
        for (int k = 0; k < kStampValues; ++k) {
            stamp[static_cast<std::size_t>(k)] = old.bytes[static_cast<std::size_t>(k)];
        }
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int c = 0; c < kColours; ++c)
                    for (int j = 0; j < kBoardLines; ++j)
                        for (int i = 0; i < kBoardLeds; ++i) {
                            const std::uint8_t v = old.bytes[pixel_file_offset(c, i, j, h, q)];
                            tables_.pixel_level(c, i, j, h, q, mx, my) = v == 0 ? kNeutralLevel : v;
                        }
        return 0;
    }
    // "S" and reset: the reserved header bytes of an existing file are kept as they are.
    const PixelStamp stamp = new_stamp();
    std::vector<std::uint8_t> bytes = std::move(old.bytes);
    for (int k = 0; k < kStampValues; ++k) {
        bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(stamp[static_cast<std::size_t>(k)]);
    }
    const bool reset = mode == "reset";
    for (int q = 0; q < kBoardRows; ++q)
        for (int h = 0; h < kBoardColumns; ++h)
            for (int c = 0; c < kColours; ++c)
                for (int j = 0; j < kBoardLines; ++j)
                    for (int i = 0; i < kBoardLeds; ++i) {
                        const std::uint8_t v = reset ? kNeutralLevel : tables_.pixel_level(c, i, j, h, q, mx, my);
                        bytes[pixel_file_offset(c, i, j, h, q)] = v;
                    }
    // Memory changes only after the atomic write succeeded, so a failed save leaves the old file
    // and memory's levels and stamp as they were.
    if (write_file_atomic(path, bytes, error) != 0) {
        log(error, "C");
        return 1;
    }
    if (reset) {
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int c = 0; c < kColours; ++c)
                    for (int j = 0; j < kBoardLines; ++j)
                        for (int i = 0; i < kBoardLeds; ++i) tables_.pixel_level(c, i, j, h, q, mx, my) = kNeutralLevel;
    }
    tables_.pixel_stamp(mx, my) = stamp;
    return 0;
}

bool PixelTransfer::pixel_stamp_module(std::string_view mode, int mx, int my)
{
    PixelStamp& stamp = tables_.pixel_stamp(mx, my);
    if (mode == "S") {
        // Any mode other than "S" compares; the "S" branch returns true in every case.
        link_.send_bytes(mx, my, cmd::kParameter, cmd1::kDateStamp, kStampValues, stamp, "WAIT", 0);
        return true;
    }
    std::array<std::int16_t, kStampValues> module{};
    if (link_.read_bytes(mx, my, cmd::kParameter, cmd1::kDateStamp, kStampValues, module, 0, kStampAttempts) != 0) {
        return false;
    }
    for (int k = 0; k < kStampValues; ++k) {
        // Only the low byte is compared, because the file, and so memory after a load, holds each
        // value as one byte.
        if ((module[static_cast<std::size_t>(k)] & 0xFF) != (stamp[static_cast<std::size_t>(k)] & 0xFF)) {
            return false;
        }
    }
    return true;
}

void PixelTransfer::send_pixel_row(int mx, int my, int c, int h, int q, int j, const LedLine& values)
{
    // LEDs 0, 2, … 38 go into the even half and 1, 3, … 39 into the odd half. Both halves go to
    // the same register and are told apart by the last argument, 0 or 1.
    std::array<std::int16_t, kHalfLine> even{}, odd{};
    for (int k = 0; k < kHalfLine; ++k) {
        even[static_cast<std::size_t>(k)] = values[static_cast<std::size_t>(2 * k)];
        odd[static_cast<std::size_t>(k)] = values[static_cast<std::size_t>(2 * k + 1)];
    }
    link_.send_bytes(mx, my, pixel_command(h, q), pixel_register(c, j), kHalfLine, even, "", 0);
    link_.send_bytes(mx, my, pixel_command(h, q), pixel_register(c, j), kHalfLine, odd, "", 1);
}

int PixelTransfer::read_pixel_row(int c, int mx, int my, int h, int q, int j, LedLine& values)
{
    std::array<std::int16_t, kHalfLine> even{}, odd{};
    // The odd half is read only when the even half succeeded. On failure, values still receives
    // whatever the half arrays hold, which is zeros for a half that was not read.
    int error = link_.read_bytes(mx, my, pixel_command(h, q), pixel_register(c, j), kHalfLine, even, 0, kRowAttempts);
    if (error == 0) {
        error = link_.read_bytes(mx, my, pixel_command(h, q), pixel_register(c, j), kHalfLine, odd, 1, kRowAttempts);
    }
    for (int k = 0; k < kHalfLine; ++k) {
        values[static_cast<std::size_t>(2 * k)] = static_cast<std::uint8_t>(even[static_cast<std::size_t>(k)]);
        values[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::uint8_t>(odd[static_cast<std::size_t>(k)]);
    }
    return error != 0 ? 1 : 0;
}

int PixelTransfer::read_pixels(std::string_view mode, int mx, int my)
{
    // A position outside the grid is reported like old firmware, and nothing is read.
    if (!in_pixel_grid(mx, my) || model_.modules.at(mx, my).version < kPixelReadFirmware) {
        return kPixelsOldFirmware;
    }
    const bool store = mode == "R";
    std::vector<LedLine> lines;
    // 360 lines are collected in colour, row, column, line order and are stored back in that same
    // order.
    lines.reserve(kColours * kBoardRows * kBoardColumns * kBoardLines);
    last_read_ = {};
    for (int c = 0; c < kColours; ++c)
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int j = 0; j < kBoardLines; ++j) {
                    LedLine values{};
                    const int error = read_pixel_row(c, mx, my, h, q, j, values);
                    log(".");
                    if (error != 0) {
                        ++last_read_.failed_lines;
                    } else if (!store && values != tables_.line(c, h, q, j, mx, my)) {
                        ++last_read_.differing_lines;
                    }
                    lines.push_back(values);
                }
    const int result = last_read_.failed_lines + last_read_.differing_lines > 0 ? 1 : 0;
    // Storing waits for the whole read, so memory never holds a mix of old and new lines.
    if (store && result == 0) {
        std::size_t k = 0;
        for (int c = 0; c < kColours; ++c)
            for (int q = 0; q < kBoardRows; ++q)
                for (int h = 0; h < kBoardColumns; ++h)
                    for (int j = 0; j < kBoardLines; ++j) tables_.set_line(c, h, q, j, mx, my, lines[k++]);
    }
    return result;
}

// Sends all 360 lines from memory and then memory's stamp, so the module afterwards carries the
// stamp memory holds.
void PixelTransfer::send_pixels(int mx, int my)
{
    for (int c = 0; c < kColours; ++c)
        for (int q = 0; q < kBoardRows; ++q)
            for (int h = 0; h < kBoardColumns; ++h)
                for (int j = 0; j < kBoardLines; ++j)
                    send_pixel_row(mx, my, c, h, q, j, tables_.line(c, h, q, j, mx, my));
    pixel_stamp_module("S", mx, my);
}

int PixelTransfer::sync_module_with_file(int mx, int my)
{
    if (pixel_file("L", model_.wall_memory, mx, my) != 0) {
        return 1;
    }
    if (pixel_stamp_module("C", mx, my)) {
        log(" File already equal ");
        return 0;
    }
    const int read = read_pixels("R", mx, my);
    // A module too old to be read is left as it is and counts as success.
    if (read == kPixelsOldFirmware) {
        log(" old Firmware ");
        return 0;
    }
    if (read != 0) {
        log(" Read error ");
        return 1;
    }
    log(" Read Pixel ");
    // Saving creates a new stamp in file and memory, which is then written into the module so that
    // the next comparison succeeds.
    if (pixel_file("S", model_.wall_memory, mx, my) != 0) {
        return 1;
    }
    pixel_stamp_module("S", mx, my);
    return 0;
}

int PixelTransfer::wall_to_pc(std::string_view mode)
{
    // Any mode other than "P" reads the brightness levels only.
    const bool pixels = mode == "P";
    log(pixels ? " All Pixel and brightness Levels to PC File " : " All brightness Levels to PC Memory", "C");
    const Cwall& wall = model_.wall;
    int failed = 0;
    for (int y = std::max<int>(wall.y0, 0); y <= std::min<int>(wall.y1(), kPixelGrid - 1); ++y) {
        for (int x = std::max<int>(wall.x0, 0); x <= std::min<int>(wall.x1(), kPixelGrid - 1); ++x) {
            // An abort, checked before each module, returns the count so far.
            if (abort_request) {
                return failed;
            }
            const Cmodule& m = model_.modules.at(x, y);
            if (!m.present() || m.disable_pc_to_dsp != 0) {
                continue;
            }
            int error = read_brightness ? read_brightness(x, y) : 0;
            if (pixels) {
                // The results are ORed, so a module counts once however many of its steps failed.
                error |= sync_module_with_file(x, y);
            }
            failed += error != 0 ? 1 : 0;
        }
    }
    return failed;
}

}  // namespace tarvo
