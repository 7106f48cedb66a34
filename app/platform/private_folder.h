#pragma once
// A temporary folder only this user may enter, for the sockets and ports of the helper
// programs `tarvo` starts; removed with everything in it when this object goes.
#include <initializer_list>
#include <memory>
#include <string>

namespace tarvo {

class PrivateFolder {
public:
    // Makes TMPDIR/tarvo-PREFIX.XXXXXX (or /tmp/...) with the named subfolders; nullptr and a
    // reason in `error` when it cannot.
    static std::unique_ptr<PrivateFolder> make(const std::string& prefix, std::initializer_list<const char*> subfolders,
                                               std::string& error);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace tarvo
