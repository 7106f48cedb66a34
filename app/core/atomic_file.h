#pragma once
// Every file the program writes is written whole to a temporary file in the same folder,
// flushed to the disk and renamed over the old one: a crash or a full disk leaves either
// the old file or the new one, never half of one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

// 0 on success; 1 with the reason in `error` (the old file, if any, is then untouched).
int write_file_atomic(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& error);
int write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace tarvo
