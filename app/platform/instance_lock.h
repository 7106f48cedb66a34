#pragma once
// One program per app directory: an advisory lock on `tarvo.lock` in that directory, held
// until the object is destroyed or the process ends (the system drops it even on a crash,
// so no stale lock is ever left behind).
#include <string>

namespace tarvo {

class InstanceLock {
public:
    static constexpr const char* kFileName = "tarvo.lock";

    explicit InstanceLock(std::string directory);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. false when another process holds it (held_elsewhere())
    // or the lock file cannot be opened (error() says why). Calling it again while held is true.
    bool acquire();
    void release();

    bool held() const { return fd_ >= 0; }
    bool held_elsewhere() const { return held_elsewhere_; }
    const std::string& error() const { return error_; }
    std::string path() const;

private:
    std::string directory_;
    int fd_ = -1;
    bool held_elsewhere_ = false;
    std::string error_;
};

}  // namespace tarvo
