// The firmware file's checks: header range, page counts and checksum of any image.
// Input: the four header words (version, length, start, checksum), then words from word 0.
#include "firmware/firmware_image.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvo;
    fuzz::FuzzInput in(data, size);
    FirmwareImage image;
    image.fill(kEmptyWord);
    for (int i = kVersionWordIndex; i <= kChecksumWordIndex; ++i) image[static_cast<std::size_t>(i)] = in.u16();
    for (std::size_t i = 0; !in.empty() && i < image.size(); ++i) {
        if (i >= static_cast<std::size_t>(kVersionWordIndex) && i <= static_cast<std::size_t>(kChecksumWordIndex))
            continue;
        image[i] = in.u16();
    }
    const std::string problem = firmware_image_problem(image);
    const int length = image[kLengthWordIndex], start = image[kStartWordIndex];
    const int pages = write_page_count(start, length);
    // An image found fit to write never asks for pages outside the image.
    if (problem.empty() && (pages < 1 || pages > kFirmwarePages)) __builtin_trap();
    (void)read_page_count(start, length);
    (void)program_checksum(image, start, length);
    const std::string name = firmware_file_name(image[kVersionWordIndex]);
    if (name.find('/') != std::string::npos) __builtin_trap();
    return 0;
}
