/*
 * Opens the listening socket in three steps: the path must fit sun_path with its terminating NUL;
 * an existing socket file is probed with a connect and unlinked only when nothing accepts; then a
 * new non-blocking socket is bound and set listening. The other two helpers close a descriptor
 * once and add one to an eventfd counter.
 */
#include "unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvo::services {
namespace {

bool fill_address(const std::string& path, sockaddr_un& address)
{
    // The longest path accepted has sizeof(sun_path) - 1 characters, because the copy below
    // includes the NUL.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool still_served(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    // A successful connect means some process still accepts on that path; a refused connect marks
    // the file as left over from an earlier run.
    const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return answered;
}

}  // namespace

int listen_unix(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    if (!fill_address(path, address)) {
        error = "socket path is empty or too long: " + path;
        return -1;
    }
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = path + " exists and is not a socket; remove it or choose another path";
            return -1;
        }
        if (still_served(address)) {
            error = path + " is served by another program; stop it first";
            return -1;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0) {
        error = "cannot serve " + path + ": " + std::strerror(errno) +
                (errno == EACCES ? " (is the folder writable by this user?)" : "");
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool signal_event(int fd)
{
    const std::uint64_t one = 1;
    // EAGAIN means the eventfd counter cannot take another 1 without overflowing, so a wake-up is
    // already pending and this counts as signalled.
    return ::write(fd, &one, sizeof(one)) == sizeof(one) || errno == EAGAIN;
}

}  // namespace tarvo::services
