// Turns a device frame into the grabber's picture: 720 x 576 grey bytes, buffer line 0 the
// bottom line of the picture. A frame of another size is scaled: each picture pixel is the
// mean of the frame pixels it covers (one pixel when the frame is smaller).
#pragma once

#include "video_device.h"

#include <cstdint>
#include <vector>

namespace tarvo::grabberd {

constexpr int picture_width = 720;
constexpr int picture_height = 576;
constexpr std::uint32_t picture_bytes = picture_width * picture_height;

// Where a format keeps the luminance of pixel x on a line: byte first + x * step.
struct LumaLayout {
    int first = 0;
    int step = 1;
};
std::optional<LumaLayout> luma_layout(PixelFormat format);

class GreyPicture {
public:
    // False when the frame's format carries no luminance or its bytes are too few for its size.
    bool convert(const Frame& frame, std::uint8_t* picture);

private:
    void plan(const Frame& frame, LumaLayout layout);

    // The scaling plan of the last frame size, kept while the size stays.
    int planned_width_ = 0, planned_height_ = 0, planned_stride_ = 0;
    LumaLayout planned_layout_{};
    std::vector<std::uint32_t> column_start_, column_count_;  // byte offsets on a line
    std::vector<int> row_start_, row_count_;
    std::vector<std::uint16_t> column_of_pixel_;  // the picture column of each frame column
    std::vector<std::uint32_t> sums_;             // one picture line's block sums
};

}  // namespace tarvo::grabberd
