#pragma once
// A fresh folder under /tmp, removed with everything in it when the object goes.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvo::testing {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tarvo-test.XXXXXX";
        if (char* made = ::mkdtemp(pattern)) path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace tarvo::testing
