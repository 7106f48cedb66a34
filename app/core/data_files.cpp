/*
 * Builds the names of the wall data file and the per-module pixel files under DATA, and reads the
 * start of such files. data_file creates the DATA folder as a side effect for the modes that store
 * there. read_file_prefix treats a missing file as success and reports one that cannot be read as
 * an error.
 */
#include "core/data_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tarvo {
namespace {

// The last two digits of (value + 100): "00".."40".
std::string two_digits(int v) {
    // Adding 100 keeps a leading zero: 7 gives "107" and so "07"; 23 gives "123" and so "23".
    std::string s = std::to_string(v + 100);
    return s.substr(s.size() - 2);
}

}  // namespace

std::string data_file(const std::string& mode, int wall_memory, int x, int y) {
    const std::string base = std::string("DATA/F") + static_cast<char>('0' + wall_memory);
    if (mode == "DATA" || mode == "P") {
        std::error_code ec;
        // The error is ignored here; a folder that cannot be made shows up later, when the file is
        // opened.
        std::filesystem::create_directories("DATA", ec);
    }
    if (mode == "P") return base + "X" + two_digits(x) + "Y" + two_digits(y) + ".BIN";
    return base + "DATA.BIN";
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

int read_file_prefix(const std::string& path, std::size_t limit, FileRead& result, std::string& error) {
    namespace fs = std::filesystem;
    result = FileRead{};
    std::error_code ec;
    auto status = fs::status(path, ec);
    // Checked before ec, so a missing file counts as success whether or not ec is set.
    if (status.type() == fs::file_type::not_found) {
        result.missing = true;
        return 0;
    }
    if (ec || !fs::is_regular_file(status)) {
        error = "Cannot read " + path + ": " + (ec ? ec.message() : std::string("not a regular file")) +
                ". Move it aside or choose another wall memory.";
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot read " + path + ": " + std::strerror(errno) + ". Check its permissions.";
        return 1;
    }
    // size is the whole file size and may exceed the bytes read; its error code is not checked.
    result.size = fs::file_size(path, ec);
    result.bytes.resize(limit);
    // Reading past the end sets failbit but not badbit, so a file shorter than limit is fine;
    // gcount then trims the buffer to what was read.
    in.read(reinterpret_cast<char*>(result.bytes.data()), static_cast<std::streamsize>(limit));
    if (in.bad()) {
        error = "Cannot read " + path + ": read error. Check the disk.";
        return 1;
    }
    result.bytes.resize(static_cast<std::size_t>(in.gcount()));
    return 0;
}

}  // namespace tarvo
