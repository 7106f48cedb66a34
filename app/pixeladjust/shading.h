#pragma once
// Camera shading: a black level and a gain per camera pixel, kept in CAM_SHAD.BIN, applied to
// captured pictures as clamp((pixel − black) × gain ÷ 1000, 0 … 255).
#include "pixeladjust/picture.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class StatusOutput;
class Camera;

inline constexpr const char* kShadingFileName = "CAM_SHAD.BIN";
inline constexpr std::size_t kShadingPixelBytes = 3 * static_cast<std::size_t>(kPictureBytes);  // 1,244,160
inline constexpr std::size_t kShadingFileBytes = kShadingPixelBytes + 1;  // as written: one trailing zero

struct ShadingTables {
    // Until a file is loaded the correction changes nothing (black 0, gain 1000).
    std::vector<std::uint8_t> black = std::vector<std::uint8_t>(kPictureBytes, 0);
    std::vector<std::int16_t> gain = std::vector<std::int16_t>(kPictureBytes, 1000);
};

// The file's bytes for the tables (1,244,161 bytes) and the tables from a file's bytes; a
// gain of 0 reads as 1000. from_bytes refuses any length but the two documented ones.
std::vector<std::uint8_t> shading_to_bytes(const ShadingTables& tables);
bool shading_from_bytes(const std::vector<std::uint8_t>& bytes, ShadingTables& tables, std::string& error);

// "P" writes the tables to CAM_SHAD.BIN in the current directory, "G" reads them from it.
// 0 on success; 1 with a message through `status` (the tables then stay as they were).
int shading_file(std::string_view mode, ShadingTables& tables, StatusOutput& status);

// Gains from a collected picture and the black level: over the pixels whose difference d is
// above 20, mean = their mean difference (100 when there are none); gain = mean × 1000 ÷ d,
// 1000 where d ≤ 20. Both roundings go to the even neighbour.
void compute_shading_gains(const Picture& collected, const std::vector<std::uint8_t>& black,
                           std::vector<std::int16_t>& gain);

// The service window's shading measurement: the collected picture and the loop's steps.
class ShadingCollector {
public:
    explicit ShadingCollector(Camera& camera) : camera_(camera) {}

    // Start of the loop: palette "SHARP", grabber set-up and start, collected picture 0.
    // 0 when the grabber runs.
    int start();
    // One pass: capture `frames` frames; with peak_detect keep the per-pixel maximum,
    // otherwise take the picture; with show_corrected apply the correction; show it.
    int collect_pass(int frames, bool peak_detect, bool show_corrected);
    // "Register Black Level".
    void register_black_level();
    // "Calculate / Save to File": gains, then save and reload CAM_SHAD.BIN. 0 on success.
    int calculate_and_save();

    Picture shading_picture = blank_picture();
    int counter = 0;

private:
    Camera& camera_;
    // Pictures count from the loop's start: the target is still, so passes take consecutive
    // pictures instead of waiting for a fresh boundary each.
    double started_ms_ = 0.0;
};

}  // namespace tarvo
