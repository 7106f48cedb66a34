/*
 * Makes a fresh folder with mkdtemp under TMPDIR or /tmp, then each named subfolder with mode
 * 0700. The object owns the folder and removes the whole tree in its destructor.
 */
#include "platform/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace tarvo {
namespace {

// Unix socket paths hold at most 107 characters; keep the folder well inside that.
constexpr std::size_t kLongestTempBase = 64;

std::string temp_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR, or one longer than 64 characters, falls back to /tmp.
    if (tmpdir && *tmpdir && std::strlen(tmpdir) <= kLongestTempBase) return tmpdir;
    return "/tmp";
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::make(const std::string& prefix,
                                                   std::initializer_list<const char*> subfolders, std::string& error) {
    std::string pattern = temp_base() + "/tarvo-" + prefix + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {  // mode 0700: the folder is ours alone
        error = "cannot make a temporary folder in " + temp_base() + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    // Wrapping the folder before making the subfolders means a failed mkdir's nullptr return
    // destroys this object, which removes the partly built folder.
    std::unique_ptr<PrivateFolder> folder{new PrivateFolder(pattern)};
    for (const char* sub : subfolders) {
        const std::string path = pattern + "/" + sub;
        if (::mkdir(path.c_str(), 0700) != 0) {
            error = "cannot make " + path + " (" + std::strerror(errno) + ")";
            return nullptr;
        }
    }
    return folder;
}

PrivateFolder::~PrivateFolder() {
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarvo
