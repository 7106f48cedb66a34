#pragma once
// The initialisation file tar.ini in the app directory, read with private-profile rules:
// [SECTION] headers and key=value lines, names compared without regard to case, the value
// trimmed and cut to 255 characters, and the default when the file, section or key is missing.
#include <string>

namespace tarvo {

// tar.ini in the app directory.
std::string ini_path();

// `file` empty means ini_path().
std::string ini_read(const std::string& section, const std::string& key, const std::string& def,
                     const std::string& file);

}  // namespace tarvo
