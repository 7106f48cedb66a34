#pragma once
// A small PNG writer for the calibration report's pictures: 8-bit RGB, stored (uncompressed)
// deflate blocks, so it needs no library.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

// The PNG file of a width × height picture of RGB bytes, top line first.
std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgb);
// Writes it atomically; 0 on success, 1 with `error` set.
int write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb, std::string& error);

}  // namespace tarvo
