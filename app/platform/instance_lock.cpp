#include "platform/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvo {

InstanceLock::InstanceLock(std::string directory) : directory_(std::move(directory)) {}

InstanceLock::~InstanceLock() { release(); }

std::string InstanceLock::path() const {
    return directory_.empty() ? kFileName : directory_ + "/" + kFileName;
}

bool InstanceLock::acquire() {
    if (held()) return true;
    held_elsewhere_ = false;
    error_.clear();
    // Close-on-exec: a program we start (the simulator) must not keep the lock alive after us.
    int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error_ = path() + ": " + std::strerror(errno);
        return false;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        held_elsewhere_ = errno == EWOULDBLOCK;
        error_ = held_elsewhere_ ? path() + ": held by another running program" : path() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    // The file stays: removing it could let a third program lock a fresh file while a second
    // still holds the old one.
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tarvo
