#pragma once
// A camera picture: 720 × 576 grey bytes, line 0 of the buffer is the bottom line. Screen
// coordinates have y = 0 at the top, so screen pixel (x, y) is buffer line 575 − y.
#include <array>
#include <cstdint>
#include <vector>

namespace tarvo {

inline constexpr int kPictureWidth = 720;
inline constexpr int kPictureHeight = 576;
inline constexpr int kPictureBytes = kPictureWidth * kPictureHeight;  // 414,720

using Picture = std::vector<std::uint8_t>;

inline Picture blank_picture() { return Picture(kPictureBytes, 0); }

// Index of screen pixel (x, y) in a buffer.
inline std::size_t picture_index(int x, int y)
{
    return static_cast<std::size_t>(kPictureHeight - 1 - y) * kPictureWidth + static_cast<std::size_t>(x);
}

// One colour of the display palette: blue, green, red, reserved (as a bitmap's colour table).
struct PaletteEntry {
    std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};

// How a picture is drawn: the bitmap header fields and the 256 colours of the grey levels.
struct PictureInfo {
    std::int32_t header_size = 40;
    std::int32_t width = kPictureWidth;
    std::int32_t height = kPictureHeight;  // positive: bottom-up
    std::int16_t planes = 1;
    std::int16_t bits_per_pixel = 8;
    std::array<PaletteEntry, 256> colours{};
};

}  // namespace tarvo
