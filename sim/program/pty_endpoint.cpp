/*
 * Creates a pseudo-terminal for the simulated serial port, exposes its slave through a symlink and
 * moves bytes through the master. open keeps a slave descriptor of its own, makes the line raw and
 * places the symlink last, so the link appears only for a usable terminal; the destructor undoes
 * this.
 */
#include "pty_endpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tarvo::sim {
namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// VMIN and VTIME of 0 make reads return at once; a pseudo-terminal does not pace data at the set
// speed, so the pacing is done by the program's line models.
bool make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Points link_path at target, replacing an old symlink but never another kind of file.
bool place_symlink(const std::string& target, const std::string& link_path, std::string& error) {
    struct stat st {};
    // A missing path passes, an existing symlink is replaced, and anything else is refused.
    if (::lstat(link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link_path + " exists and is not a symlink; remove it or choose another --serial path";
        return false;
    }
    // The link is built under a temporary name and renamed over link_path, which replaces an old
    // link in one step so the path never lacks one; the unlink clears a leftover temporary name.
    std::string temp = link_path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
        error = system_error("cannot create the symlink " + link_path);
        return false;
    }
    if (::rename(temp.c_str(), link_path.c_str()) != 0) {
        error = system_error("cannot create the symlink " + link_path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PtyEndpoint> PtyEndpoint::open(const std::string& link_path, std::string& error) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = system_error("cannot create a pseudo-terminal");
        return nullptr;
    }
    const char* name = nullptr;
    // grantpt and unlockpt must succeed before the slave can be opened; ptsname returns static
    // storage, so its result is copied right away.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (name = ::ptsname(master)) == nullptr) {
        error = system_error("cannot set up the pseudo-terminal");
        ::close(master);
        return nullptr;
    }
    std::string slave_path = name;
    int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || !make_raw(master) || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        error = system_error("cannot open " + slave_path);
        if (slave >= 0) ::close(slave);
        ::close(master);
        return nullptr;
    }
    if (!place_symlink(slave_path, link_path, error)) {
        ::close(slave);
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PtyEndpoint>(new PtyEndpoint(master, slave, slave_path, link_path));
}

PtyEndpoint::PtyEndpoint(int master, int slave, std::string slave_path, std::string link_path)
    : master_(master), slave_(slave), slave_path_(std::move(slave_path)), link_path_(std::move(link_path)) {}

PtyEndpoint::~PtyEndpoint() {
    char target[4096];
    ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
    // readlink does not NUL-terminate, so n bounds the text; the link is removed only while it
    // still points at this slave, which leaves alone a link placed by another run.
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slave_path_) ::unlink(link_path_.c_str());
    if (slave_ >= 0) ::close(slave_);
    ::close(master_);
}

void PtyEndpoint::reopen_slave() {
    if (slave_ >= 0) ::close(slave_);
    // If the open fails, slave_ becomes -1, which both the destructor and the next reopen skip.
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::vector<std::uint8_t> PtyEndpoint::read_available() {
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[4096];
    for (;;) {
        // Reads until the non-blocking master has nothing more to give (an error such as EAGAIN,
        // or 0); EINTR retries the read.
        ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EIO means every slave descriptor was closed; ours should prevent that, but if it
        // happens anyway, reopen so that poll() stops reporting a hang-up.
        if (n < 0 && errno == EIO) reopen_slave();
        break;
    }
    return out;
}

void PtyEndpoint::write_bytes(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full buffer or any other error ends the write and the remaining bytes are dropped;
            // a partial write advances done and the loop goes on.
            break;
        }
    }
}

}  // namespace tarvo::sim
