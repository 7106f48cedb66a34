/*
 * Converts device frames into the fixed grey picture, bottom line first. convert checks the
 * luminance layout and byte counts. When the frame already has the picture's size and one luma
 * byte per pixel, it copies lines directly. Otherwise plan builds a scaling plan, kept until the
 * frame's size, stride or layout changes, that maps each picture column and row to a span of frame
 * columns and rows. convert then gathers one pixel per picture pixel, averages blocks in one pass
 * when shrinking, or sums each column span when one direction shrinks and the other grows.
 */
#include "grey_picture.h"

#include <algorithm>
#include <cstring>

namespace tarvo::grabberd {
namespace {

// The source span [start, start + count) that destination index i of `to` covers in `from`.
void spans(int from, int to, std::vector<int>& start, std::vector<int>& count)
{
    start.resize(static_cast<std::size_t>(to));
    count.resize(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        // The 64-bit product keeps i * from from overflowing. From 1280 to 720 the spans are
        // (0,1), (1,2), (3,2), (5,2); from 360 to 720 they are (0,1), (0,1), (1,1), so each source
        // pixel repeats. A count is never below 1.
        const auto begin = static_cast<int>(static_cast<std::int64_t>(i) * from / to);
        const auto end = static_cast<int>(static_cast<std::int64_t>(i + 1) * from / to);
        start[static_cast<std::size_t>(i)] = begin;
        count[static_cast<std::size_t>(i)] = std::max(1, end - begin);
    }
}

}  // namespace

std::optional<LumaLayout> luma_layout(PixelFormat format)
{
    // Planar and semi-planar formats start with a full luma plane of one byte per pixel. YUYV and
    // YVYU keep luma on even bytes, UYVY and VYUY on odd bytes.
    switch (format) {
    case PixelFormat::grey:
    case PixelFormat::nv12:
    case PixelFormat::nv21:
    case PixelFormat::yuv420:
    case PixelFormat::yvu420:
        return LumaLayout{0, 1};
    case PixelFormat::yuyv:
    case PixelFormat::yvyu:
        return LumaLayout{0, 2};
    case PixelFormat::uyvy:
    case PixelFormat::vyuy:
        return LumaLayout{1, 2};
    case PixelFormat::other:
        break;
    }
    return std::nullopt;
}

void GreyPicture::plan(const Frame& frame, LumaLayout layout)
{
    std::vector<int> start, count;
    spans(frame.width, picture_width, start, count);
    column_start_.resize(start.size());
    column_count_.resize(count.size());
    for (std::size_t i = 0; i < start.size(); ++i) {
        // Column starts become byte offsets: for YUYV (first 0, step 2), a span starting at frame
        // column 5 starts at byte 10. Rows stay line numbers and are multiplied by the stride in
        // convert.
        column_start_[i] = static_cast<std::uint32_t>(layout.first + start[i] * layout.step);
        column_count_[i] = static_cast<std::uint32_t>(count[i]);
    }
    // Gives each frame column its picture column for the shrinking pass; the bound check keeps
    // spans inside the frame.
    column_of_pixel_.assign(static_cast<std::size_t>(frame.width), 0);
    for (std::size_t x = 0; x < start.size(); ++x) {
        for (int c = 0; c < count[x] && start[x] + c < frame.width; ++c) {
            column_of_pixel_[static_cast<std::size_t>(start[x] + c)] = static_cast<std::uint16_t>(x);
        }
    }
    spans(frame.height, picture_height, row_start_, row_count_);
    planned_width_ = frame.width;
    planned_height_ = frame.height;
    planned_stride_ = frame.bytes_per_line;
    planned_layout_ = layout;
}

bool GreyPicture::convert(const Frame& frame, std::uint8_t* picture)
{
    const auto layout = luma_layout(frame.format);
    // A line must reach its last luma byte: 640-wide YUYV needs bytes_per_line of at least 0 + 639
    // * 2 + 1 = 1279.
    if (!layout || frame.width <= 0 || frame.height <= 0 ||
        frame.bytes_per_line < layout->first + (frame.width - 1) * layout->step + 1) {
        return false;
    }
    // The last line need not be padded out to the full stride.
    const std::size_t needed = static_cast<std::size_t>(frame.height - 1) * static_cast<std::size_t>(frame.bytes_per_line) +
                               static_cast<std::size_t>(layout->first + (frame.width - 1) * layout->step + 1);
    if (frame.data.size() < needed) {
        return false;  // a short frame: the device delivered part of a picture
    }
    const std::uint8_t* source = frame.data.data();
    const auto stride = static_cast<std::size_t>(frame.bytes_per_line);

    if (frame.width == picture_width && frame.height == picture_height && layout->step == 1) {
        for (int y = 0; y < picture_height; ++y) {
            std::memcpy(picture + static_cast<std::size_t>(picture_height - 1 - y) * picture_width,
                        source + static_cast<std::size_t>(y) * stride, picture_width);
        }
        return true;
    }
    // The plan is rebuilt only when the width, height, stride or layout differs from the last one.
    if (frame.width != planned_width_ || frame.height != planned_height_ || frame.bytes_per_line != planned_stride_ ||
        layout->first != planned_layout_.first || layout->step != planned_layout_.step) {
        plan(frame, *layout);
    }
    if (frame.width <= picture_width && frame.height <= picture_height) {
        // Each picture pixel shows one frame pixel: a plain gather.
        for (int y = 0; y < picture_height; ++y) {
            // column_start_ already includes first and step, so a single index reaches each luma
            // byte.
            const std::uint8_t* line = source + static_cast<std::size_t>(row_start_[static_cast<std::size_t>(y)]) * stride;
            std::uint8_t* out = picture + static_cast<std::size_t>(picture_height - 1 - y) * picture_width;
            for (std::size_t x = 0; x < picture_width; ++x) {
                out[x] = line[column_start_[x]];
            }
        }
        return true;
    }
    std::vector<std::uint32_t>& sums = sums_;
    sums.resize(picture_width);
    if (frame.width >= picture_width && frame.height >= picture_height) {
        // Shrinking: every frame pixel belongs to exactly one picture pixel, so one pass
        // over the frame's lines adds each pixel into its picture pixel's sum.
        const auto step = static_cast<std::size_t>(layout->step);
        const auto first = static_cast<std::size_t>(layout->first);
        for (int y = 0; y < picture_height; ++y) {
            const auto row = static_cast<std::size_t>(y);
            std::fill(sums.begin(), sums.end(), 0U);
            for (int r = 0; r < row_count_[row]; ++r) {
                const std::uint8_t* line = source + static_cast<std::size_t>(row_start_[row] + r) * stride + first;
                for (std::size_t i = 0; i < static_cast<std::size_t>(frame.width); ++i) {
                    sums[column_of_pixel_[i]] += line[i * step];
                }
            }
            std::uint8_t* out = picture + static_cast<std::size_t>(picture_height - 1 - y) * picture_width;
            const auto rows = static_cast<std::uint32_t>(row_count_[row]);
            for (std::size_t x = 0; x < picture_width; ++x) {
                // Rounded mean: four pixels summing to 45 give (45 + 2) / 4 = 11.
                const std::uint32_t n = rows * column_count_[x];
                out[x] = static_cast<std::uint8_t>((sums[x] + n / 2) / n);
            }
        }
        return true;
    }
    // Mixed case, with one direction larger and the other smaller. Here several picture columns
    // can share a frame column, which column_of_pixel_ cannot express, so each picture column sums
    // its own span of step-spaced bytes.
    const auto step = static_cast<std::uint32_t>(layout->step);
    for (int y = 0; y < picture_height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        std::fill(sums.begin(), sums.end(), 0U);
        for (int r = 0; r < row_count_[row]; ++r) {
            const std::uint8_t* line = source + static_cast<std::size_t>(row_start_[row] + r) * stride;
            for (std::size_t x = 0; x < picture_width; ++x) {
                const std::uint8_t* p = line + column_start_[x];
                std::uint32_t sum = 0;
                for (std::uint32_t c = 0; c < column_count_[x]; ++c) {
                    sum += p[c * step];
                }
                sums[x] += sum;
            }
        }
        std::uint8_t* out = picture + static_cast<std::size_t>(picture_height - 1 - y) * picture_width;
        const auto rows = static_cast<std::uint32_t>(row_count_[row]);
        for (std::size_t x = 0; x < picture_width; ++x) {
            const std::uint32_t n = rows * column_count_[x];
            out[x] = static_cast<std::uint8_t>((sums[x] + n / 2) / n);
        }
    }
    return true;
}

}  // namespace tarvo::grabberd
