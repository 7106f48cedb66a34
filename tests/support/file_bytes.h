#pragma once
// Reading a whole file back in tests.
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvo::testing {

// The whole file as bytes (empty when it cannot be opened).
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string s(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

}  // namespace tarvo::testing
