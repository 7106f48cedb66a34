/*
 * Packs the per-pixel black level and gain into the shading file and back, computes gains from a
 * collected picture, and drives the service window's measurement. ShadingCollector::start zeroes
 * the collected picture, and collect_pass fills it pass by pass. register_black_level copies it
 * into the camera's black table, and calculate_and_save turns the next collected picture into
 * gains, writes them with shading_file and reads them straight back into the camera's tables.
 * Reading goes into a copy, so a refused file leaves the tables in use untouched.
 */
#include "pixeladjust/shading.h"

#include "core/atomic_file.h"
#include "core/data_files.h"
#include "core/status_output.h"
#include "pixeladjust/camera.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

std::vector<std::uint8_t> shading_to_bytes(const ShadingTables& tables)
{
    // Three bytes per pixel (black, gain low byte, gain high byte) plus one final byte left zero;
    // a gain of 2000 (0x07D0) is stored as 0xD0, 0x07.
    std::vector<std::uint8_t> bytes(kShadingFileBytes, 0);
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPictureBytes); ++p) {
        const auto gain = static_cast<std::uint16_t>(tables.gain[p]);
        bytes[3 * p] = tables.black[p];
        bytes[3 * p + 1] = static_cast<std::uint8_t>(gain & 0xFF);
        bytes[3 * p + 2] = static_cast<std::uint8_t>(gain >> 8);
    }
    return bytes;
}

bool shading_from_bytes(const std::vector<std::uint8_t>& bytes, ShadingTables& tables, std::string& error)
{
    // Both the bare pixel length and the written length with its trailing byte are accepted; the
    // trailing byte is never read.
    if (bytes.size() != kShadingPixelBytes && bytes.size() != kShadingFileBytes) {
        error = std::string(kShadingFileName) + " has " + std::to_string(bytes.size()) + " bytes, not " +
                std::to_string(kShadingFileBytes) + ": it is not a shading table; measure the shading again";
        return false;
    }
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPictureBytes); ++p) {
        tables.black[p] = bytes[3 * p];
        const auto gain = static_cast<std::int16_t>(bytes[3 * p + 1] | bytes[3 * p + 2] << 8);
        // By the correction formula a gain of 0 would turn every pixel black; 1000 lets it pass
        // through unchanged instead.
        tables.gain[p] = gain == 0 ? std::int16_t{1000} : gain;
    }
    return true;
}

int shading_file(std::string_view mode, ShadingTables& tables, StatusOutput& status)
{
    std::string error;
    if (mode == "P") {
        if (write_file_atomic(kShadingFileName, shading_to_bytes(tables), error) != 0) {
            status.show_status(error, "C");
            return 1;
        }
        return 0;
    }
    FileRead read;
    // Asking for one byte more than a shading file holds lets a longer file show up as a size that
    // differs from the bytes read.
    if (read_file_prefix(kShadingFileName, kShadingFileBytes + 1, read, error) != 0) {
        status.show_status(error, "C");
        return 1;
    }
    if (read.missing) {
        status.show_status(std::string(kShadingFileName) + " is missing: measure the camera shading first", "C");
        return 1;
    }
    ShadingTables loaded = tables;
    // shading_from_bytes sets error when it refuses, so an empty error here means only the length
    // check failed, which gets its own message.
    if (read.size != read.bytes.size() || !shading_from_bytes(read.bytes, loaded, error)) {
        if (error.empty()) {
            error = std::string(kShadingFileName) + " is too long to be a shading table; measure the shading again";
        }
        status.show_status(error, "C");
        return 1;
    }
    tables = std::move(loaded);
    return 0;
}

void compute_shading_gains(const Picture& collected, const std::vector<std::uint8_t>& black,
                           std::vector<std::int16_t>& gain)
{
    // Pixels rising no more than 20 above black keep gain 1000 and are left out of the mean.
    constexpr int kFloor = 20;
    std::int64_t sum = 0, count = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPictureBytes); ++p) {
        const int d = collected[p] - black[p];
        if (d > kFloor) {
            sum += d;
            ++count;
        }
    }
    // nearbyint under the default rounding mode sends halves to the even neighbour: a sum of 241
    // over 2 pixels gives 120.5 and a mean of 120. With mean 120, a pixel with d = 60 gets gain
    // 2000, which lifts its 60 to the mean.
    const double mean = count == 0 ? 100.0 : std::nearbyint(static_cast<double>(sum) / static_cast<double>(count));
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPictureBytes); ++p) {
        const int d = collected[p] - black[p];
        // d > 20 and mean ≤ 255 keep the gain within 16 bits.
        gain[p] = d <= kFloor ? std::int16_t{1000} : static_cast<std::int16_t>(std::nearbyint(mean * 1000.0 / d));
    }
}

int ShadingCollector::start()
{
    counter = 0;
    camera_.make_palette("SHARP");
    camera_.init_grabber();
    if (camera_.start_capture() != 0) {
        return 1;
    }
    camera_.make_palette("SHARP");
    std::fill(shading_picture.begin(), shading_picture.end(), 0);
    // started_ms_ is read after the 200 ms wait, and every pass hands it to grab_picture.
    camera_.timing().wait_ms(200);
    started_ms_ = camera_.timing().time_ms();
    return 0;
}

int ShadingCollector::collect_pass(int frames, bool peak_detect, bool show_corrected)
{
    double not_before = started_ms_;
    if (camera_.grab_picture(0, 0, not_before, false, frames) != 0) {
        return 1;
    }
    if (peak_detect) {
        // Mode 6 folds lit_picture into shading_picture, which start zeroed, so repeated passes
        // keep each pixel's maximum.
        camera_.pixstat().universal(6, shading_picture.data(), camera_.lit_picture.data(), nullptr, kPictureBytes, 0);
    } else {
        shading_picture = camera_.lit_picture;
    }
    if (show_corrected) {
        // The correction is applied to shading_picture itself, with the camera's current black and
        // gain tables and 1000 as the divisor.
        camera_.pixstat().universal(7, shading_picture.data(), camera_.shading.black.data(),
                                    camera_.shading.gain.data(), kPictureBytes, 1000);
    }
    camera_.show_picture(shading_picture.data());
    ++counter;
    return 0;
}

void ShadingCollector::register_black_level()
{
    camera_.status().show_status(" || Black Level || ", "");
    // The collected picture becomes the black table as it is; it reaches the file only through
    // calculate_and_save.
    std::copy(shading_picture.begin(), shading_picture.end(), camera_.shading.black.begin());
}

int ShadingCollector::calculate_and_save()
{
    camera_.status().show_status(" || Save || ", "");
    // The reload that follows the save replaces camera_.shading with what the file reads back.
    compute_shading_gains(shading_picture, camera_.shading.black, camera_.shading.gain);
    if (shading_file("P", camera_.shading, camera_.status()) != 0) {
        return 1;
    }
    return shading_file("G", camera_.shading, camera_.status());
}

}  // namespace tarvo
