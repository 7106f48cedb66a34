/*
 * Carries the driver calls over Unix stream sockets. A device name maps to a socket path, and the
 * connected descriptor itself serves as the Handle, cast through intptr_t. io_control frames one
 * request as three little-endian u32 words plus the input and sends it, with at most one
 * descriptor attached over SCM_RIGHTS. It then reads an 8-byte header and exactly the announced
 * number of reply bytes into the caller's output span. Any send or receive failure, or an oversize
 * reply, shuts the socket down both ways, so later requests on that handle and its duplicates
 * fail.
 */
#include "driver.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vicap::driver {
namespace {

constexpr std::string_view name_prefix = "\\\\.\\";
// A real driver answers in microseconds; this only keeps a hung driver from hanging the caller.
constexpr int reply_timeout_s = 10;
// The reply bound applies however large the caller's output span is, so a reply never exceeds
// 65536 bytes.
constexpr std::uint32_t max_reply_bytes = 1U << 16;

// An empty VICAP_DEVICE_DIR is treated as unset.
std::string device_dir()
{
    const char* dir = std::getenv("VICAP_DEVICE_DIR");
    return (dir != nullptr && *dir != '\0') ? dir : "/run/vicap";
}

// Stores least significant byte first; 0x12345678 becomes 78 56 34 12.
void put_u32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t get_u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Loops over partial sends and retries a call interrupted by a signal. MSG_NOSIGNAL turns a closed
// peer into an error return instead of SIGPIPE. A timeout or zero-byte send ends the request as
// failed.
bool send_request(int fd, const std::vector<std::uint8_t>& bytes, int pass_fd)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        iovec iov{const_cast<std::uint8_t*>(bytes.data() + sent), bytes.size() - sent};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // Sized and aligned for exactly one descriptor.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        // The descriptor rides only with the first chunk, so a resumed partial send never passes
        // it twice.
        if (sent == 0 && pass_fd >= 0) {
            msg.msg_control = control.data();
            msg.msg_controllen = control.size();
            cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
            cmsg->cmsg_level = SOL_SOCKET;
            cmsg->cmsg_type = SCM_RIGHTS;
            cmsg->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cmsg), &pass_fd, sizeof(int));
        }
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Across every call for one reply, only the first descriptor received is kept; any later ones are
// closed at once so none leaks.
void keep_first_fd(msghdr& msg, int& received_fd)
{
    for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg != nullptr; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The payload length after the header divided by sizeof(int); e.g. a message carrying two
        // descriptors gives 2.
        const std::size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
            if (received_fd < 0) {
                received_fd = fd;
            } else {
                ::close(fd);
            }
        }
    }
}

// Reads until exactly size bytes have arrived; a size of 0 returns true without reading. A return
// of 0 (peer closed) or an error other than EINTR, including the receive timeout, fails.
bool receive_exactly(int fd, std::uint8_t* data, std::size_t size, int& received_fd)
{
    std::size_t got = 0;
    while (got < size) {
        iovec iov{data + got, size - got};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // Room for up to four descriptors per read. MSG_CMSG_CLOEXEC marks each one close-on-exec
        // as it arrives.
        alignas(cmsghdr) std::array<char, CMSG_SPACE(4 * sizeof(int))> control{};
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        keep_first_fd(msg, received_fd);
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// On failure the caller owns nothing, so a descriptor already received is closed here and a
// default Reply is returned: not ok, 0 bytes, no descriptor.
Reply failed(int fd, Reply reply)
{
    if (reply.received_fd >= 0) {
        ::close(reply.received_fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    return Reply{};
}

}  // namespace

// Descriptor -1 is the invalid handle, so any negative descriptor counts as invalid.
Handle invalid_handle()
{
    return handle_from_fd(-1);
}

bool is_valid(Handle handle)
{
    return handle_fd(handle) >= 0;
}

int handle_fd(Handle handle)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

Handle handle_from_fd(int fd)
{
    return reinterpret_cast<Handle>(static_cast<std::intptr_t>(fd));
}

std::string device_name(int index)
{
    std::array<char, 32> name{};
    // 32 bytes hold the 16-character prefix plus any int; e.g. index 3 gives "\\.\pciCapture4_3".
    std::snprintf(name.data(), name.size(), "\\\\.\\pciCapture4_%d", index);
    return name.data();
}

std::string device_path(const std::string& name)
{
    std::string base = name;
    // A name without the prefix is used as given; e.g. "\\.\pciCapture4_0" becomes
    // "/run/vicap/pciCapture4_0" by default.
    if (base.starts_with(name_prefix)) {
        base.erase(0, name_prefix.size());
    }
    return device_dir() + "/" + base;
}

Handle open_device(const std::string& name)
{
    const std::string path = device_path(name);
    sockaddr_un address{};
    // sun_path must also hold the terminator; a path that does not fit is refused rather than
    // truncated.
    if (path.size() >= sizeof(address.sun_path)) {
        return invalid_handle();
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return invalid_handle();
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return invalid_handle();
    }
    // The results of setsockopt are not checked; without the timeouts a blocked send or receive
    // would wait forever.
    const timeval timeout{reply_timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    return handle_from_fd(fd);
}

void close_device(Handle handle)
{
    if (is_valid(handle)) {
        ::close(handle_fd(handle));
    }
}

// The copy refers to the same socket, so a shutdown after a failed request affects both handles. A
// failed fcntl returns -1, which is the invalid handle.
Handle duplicate(Handle handle)
{
    if (!is_valid(handle)) {
        return invalid_handle();
    }
    return handle_from_fd(::fcntl(handle_fd(handle), F_DUPFD_CLOEXEC, 0));
}

Reply io_control(Handle handle, const Request& request)
{
    if (!is_valid(handle)) {
        return Reply{};
    }
    const int fd = handle_fd(handle);
    // The announced output length is the caller's span size, the most the reply may return.
    std::vector<std::uint8_t> bytes(12 + request.input.size());
    put_u32(bytes.data(), request.code);
    put_u32(bytes.data() + 4, static_cast<std::uint32_t>(request.input.size()));
    put_u32(bytes.data() + 8, static_cast<std::uint32_t>(request.output.size()));
    std::copy(request.input.begin(), request.input.end(), bytes.begin() + 12);
    if (!send_request(fd, bytes, request.pass_fd)) {
        return failed(fd, Reply{});
    }

    Reply reply;
    std::array<std::uint8_t, 8> header{};
    if (!receive_exactly(fd, header.data(), header.size(), reply.received_fd)) {
        return failed(fd, reply);
    }
    // Only a first word of exactly 1 counts as success.
    reply.ok = get_u32(header.data()) == 1;
    reply.returned = get_u32(header.data() + 4);
    // A reply longer than the caller's span is a protocol error; e.g. a span of 4 bytes and a
    // reply announcing 8 fails and shuts the connection.
    if (reply.returned > request.output.size() || reply.returned > max_reply_bytes) {
        return failed(fd, reply);
    }
    if (!receive_exactly(fd, request.output.data(), reply.returned, reply.received_fd)) {
        return failed(fd, reply);
    }
    // A received descriptor now belongs to the caller.
    return reply;
}

int create_event()
{
    // The counter starts at 0; reads never block.
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Spins without sleeping; 0 returns at once.
void wait_us(std::uint32_t microseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace vicap::driver
