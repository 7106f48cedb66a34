#pragma once
// The correction level of every LED of the modules at grid positions 0 … 11 × 0 … 11, and the
// date stamp of each module's last save, as the program holds them; the layout of a module's
// pixel file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

inline constexpr int kPixelGrid = 12;           // module positions 0 … 11 in each direction
inline constexpr int kBoardColumns = 2;         // h
inline constexpr int kBoardRows = 4;            // q
inline constexpr int kBoardLeds = 40;           // i
inline constexpr int kBoardLines = 15;          // j
inline constexpr int kColours = 3;
inline constexpr int kModuleLevels = kColours * kBoardLeds * kBoardLines * kBoardColumns * kBoardRows;  // 14,400
inline constexpr std::uint8_t kNeutralLevel = 128;
inline constexpr int kStampValues = 6;          // second, minute, hour, day, month, year mod 100
inline constexpr std::size_t kPixelFileHeader = 100;
inline constexpr std::size_t kPixelFileBytes = kPixelFileHeader + kModuleLevels;  // 14,500

using PixelStamp = std::array<std::int16_t, kStampValues>;
using LedLine = std::array<std::uint8_t, kBoardLeds>;

// Where LED (c, i, j) of board b = 2q + h lies in a module's pixel file.
constexpr std::size_t pixel_file_offset(int c, int i, int j, int h, int q)
{
    return kPixelFileHeader + static_cast<std::size_t>(1800 * (2 * q + h) + 600 * c + 40 * j + i);
}

bool in_pixel_grid(int mx, int my);

class PixelTables {
public:
    PixelTables();

    std::uint8_t& pixel_level(int c, int i, int j, int h, int q, int mx, int my);
    std::uint8_t pixel_level(int c, int i, int j, int h, int q, int mx, int my) const;
    PixelStamp& pixel_stamp(int mx, int my);
    const PixelStamp& pixel_stamp(int mx, int my) const;

    LedLine line(int c, int h, int q, int j, int mx, int my) const;
    void set_line(int c, int h, int q, int j, int mx, int my, const LedLine& levels);

private:
    std::vector<std::uint8_t> levels_;
    std::array<PixelStamp, kPixelGrid * kPixelGrid> stamps_{};
};

}  // namespace tarvo
