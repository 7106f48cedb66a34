/*
 * A non-blocking Unix stream server driven by its owner's poll loop. add_poll_fds lists the
 * listening descriptor followed by each client in vector order. service must get that same vector
 * back, because it matches clients by their position after the listening entry. A readable client
 * is drained into its input buffer, then pump alternates handler calls and sends until the client
 * stops taking data or a handler call consumes nothing. New connections are accepted only after
 * dropped clients are removed, so they first take part in the next poll round.
 */
#include "unix_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo::sim {
namespace {

bool make_address(const std::string& path, sockaddr_un& address, std::string& error) {
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL. On Linux it is 108 bytes, which allows
    // paths of up to 107 characters.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "socket path \"" + path + "\" must have 1 to " + std::to_string(sizeof address.sun_path - 1) +
                " characters; choose a shorter one";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody listens on is left over from a run that did not clean up.
bool clear_stale_socket(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat st {};
    // If lstat fails, for example because no file exists, there is nothing to clear. lstat reports
    // a symlink as itself, so a symlink is refused as not being a socket.
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is not a socket; remove it or choose another path";
        return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect that succeeds means another process is listening. A refused or failed connect
    // marks the file as stale, and it is unlinked.
    bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    if (alive) {
        error = path + " is served by another running program; stop it or choose another path";
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

std::unique_ptr<UnixServer> UnixServer::listen(const std::string& path, Handler handler, std::string& error) {
    sockaddr_un address{};
    if (!make_address(path, address, error) || !clear_stale_socket(path, address, error)) return nullptr;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot create a socket: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // 16 is the backlog of connections the kernel queues before accept takes them.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so the object is created with new here instead of make_unique.
    return std::unique_ptr<UnixServer>(new UnixServer(fd, path, std::move(handler)));
}

UnixServer::UnixServer(int fd, std::string path, Handler handler)
    : fd_(fd), path_(std::move(path)), handler_(std::move(handler)) {}

UnixServer::~UnixServer() {
    for (auto& client : clients_) ::close(client.fd);
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::size_t UnixServer::pending_output_bytes() const {
    std::size_t total = 0;
    for (const auto& client : clients_) total += client.output.size();
    return total;
}

void UnixServer::add_poll_fds(std::vector<pollfd>& fds) const {
    const bool backing_off = std::chrono::steady_clock::now() < accept_resume_;
    // While backing off, the listening entry stays in the vector with no events. It still marks
    // where this server's clients begin.
    fds.push_back({fd_, static_cast<short>(backing_off ? 0 : POLLIN), 0});
    for (const auto& client : clients_) {
        // A client with a full output is not read: its requests wait in the socket.
        short events = client.closing || output_full(client) ? 0 : POLLIN;
        // POLLOUT is requested only when output is waiting, because an idle, writable socket would
        // otherwise wake poll constantly.
        if (!client.output.empty()) events = static_cast<short>(events | POLLOUT);
        fds.push_back({client.fd, events, 0});
    }
}

void UnixServer::service(const std::vector<pollfd>& fds) {
    // The owner's vector also holds other descriptors, so this server's block is found by its
    // listening fd.
    auto own = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == fd_; });
    if (own == fds.end()) return;
    // Clients follow the listening socket in the order add_poll_fds gave them.
    std::vector<bool> keep(clients_.size(), true);
    // The bounds check and the fd match below skip any entry that does not line up with the client
    // at the same position.
    for (std::size_t i = 0; i < clients_.size() && own + 1 + static_cast<std::ptrdiff_t>(i) < fds.end(); ++i) {
        const pollfd& p = *(own + 1 + static_cast<std::ptrdiff_t>(i));
        Client& client = clients_[i];
        if (p.fd != client.fd) continue;
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !client.closing) keep[i] = read_client(client);
        if (keep[i] && !client.output.empty() && (p.revents & POLLOUT)) keep[i] = pump(client);
        // A client that has finished sending is closed once its last answer has gone out.
        if (keep[i] && client.closing && client.output.empty()) keep[i] = false;
    }
    std::size_t i = 0;
    // erase_if visits clients in order, so the counter i stays aligned with keep.
    std::erase_if(clients_, [&](Client& client) {
        bool drop = i < keep.size() && !keep[i];
        ++i;
        if (drop) ::close(client.fd);
        return drop;
    });
    // Accepting after the erase keeps new clients out of this round's position matching.
    if (own->revents & POLLIN) accept_clients();
}

void UnixServer::accept_clients() {
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                accept_resume_ = std::chrono::steady_clock::now() + kAcceptBackOff;
            return;
        }
        // Connections over the limit are accepted and closed at once, so the peer sees the close
        // instead of waiting in the backlog.
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        clients_.push_back({fd, {}, {}, false});
    }
}

// Reads until the socket would block. End of input or an error marks the client as closing, but
// what has already arrived is still answered.
bool UnixServer::read_client(Client& client) {
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            client.input.append(chunk, static_cast<std::size_t>(n));
            if (client.input.size() > kMaxInput) break;  // too much without a request: dropped below
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        client.closing = true;  // end of input, or an error
        break;
    }
    if (!pump(client)) return false;
    // A client is dropped when its input is still over 1 MiB after the handler has taken every
    // complete request it could.
    return client.input.size() <= kMaxInput;
}

bool UnixServer::pump(Client& client) {
    for (;;) {
        const std::size_t waiting = client.input.size();
        // room is what is left of the 4 MiB budget. With 3 MiB still unsent, the handler gets 1
        // MiB.
        if (!output_full(client)) client.output += handler_(client.input, kMaxOutput - client.output.size());
        if (!write_client(client)) return false;
        // Go on only while the client takes everything and requests held back get answered.
        if (!client.output.empty() || client.input.size() == waiting) return true;
    }
}

// Sends until the output is empty or the socket would block. In the second case the rest waits for
// POLLOUT. A zero-byte send or any other error drops the client.
bool UnixServer::write_client(Client& client) {
    while (!client.output.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
        if (n > 0) {
            client.output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

}  // namespace tarvo::sim
