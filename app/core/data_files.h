#pragma once
// Names and reading of the files in the DATA folder of the app directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

// The file name for `mode`: "DATA" gives DATA/F<digit>DATA.BIN, "P" the pixel data file
// DATA/F<digit>X<xx>Y<yy>.BIN of module (x, y). Both make sure the DATA folder exists;
// any other mode only composes the wall data name. `wall_memory` 0..9 is the digit.
std::string data_file(const std::string& mode, int wall_memory, int x, int y);

// True when the path (file or folder) exists; an error while asking counts as not existing.
bool file_exists(const std::string& path);

// What reading a file found.
struct FileRead {
    std::vector<std::uint8_t> bytes;  // at most the limit asked for
    std::uintmax_t size = 0;          // the file's whole size
    bool missing = false;
};

// Reads at most `limit` bytes from the start of the file. A missing file is success with
// `missing` set. 1 with an operator-facing text in `error` when the file cannot be read.
int read_file_prefix(const std::string& path, std::size_t limit, FileRead& result, std::string& error);

}  // namespace tarvo
