#pragma once
// Reading a stream socket whose messages may carry a file descriptor (SCM_RIGHTS), as the
// frame grabber's driver transport does.
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <cstring>

namespace tarvo::testing {

// Reads exactly `size` bytes; a descriptor passed along lands in *received_fd (when not
// null). false when the peer closed or failed first.
inline bool read_exactly(int fd, std::uint8_t* data, std::size_t size, int* received_fd) {
    std::size_t got = 0;
    while (got < size) {
        iovec iov{data + got, size - got};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (n <= 0) return false;
        if (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr && c->cmsg_type == SCM_RIGHTS && received_fd != nullptr)
            std::memcpy(received_fd, CMSG_DATA(c), sizeof(int));
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tarvo::testing
